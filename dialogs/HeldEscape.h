#pragma once

class QWidget;

// Lets an Escape close `window` only when it went down there: a repeat of a
// key held since another window had the focus is swallowed before a dialog
// turns it into reject(). A view opened while Escape is held down (a key
// sent to a window that closed before its release, so the X server repeats
// it for ever) would otherwise close as soon as it has the focus. Installed
// once per window, however often it is asked.
void ignoreHeldEscape(QWidget &window);
