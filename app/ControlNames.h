#pragma once

class QString;
class QWidget;

// What a screen reader says of the main window's controls: what each one is
// and does. The form's own texts are values ("Filter 1", "Base", a version)
// or nothing at all, so they cannot serve as names. Looked up by object name,
// so one table serves both programs' forms and a control a form lacks is
// passed over.
void nameMainWindowControls(QWidget &window);

// The USB picture's state in words: its colour is all a sighted user gets,
// and a screen reader user needs the same.
QString usbStateText(bool connected, bool busy);
