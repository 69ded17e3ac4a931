#pragma once

#include <QSize>

#include <functional>

class QScreen;
class QWidget;

// On a desk with several screens (a laptop and the touch monitor under
// test) a window belongs to one of them: it opens there, and what it draws
// full screen covers that screen and is measured against its size.

// The screen `window` is on; the primary screen for none, or for a window
// the platform has not placed yet.
QScreen *screenOf(const QWidget *window);

// The size of `screen` (the primary one for none) in device-independent
// pixels: what the calibration covers and stores the touch area against,
// the screen size of the state record, what the main window is centred on.
QSize screenSize(const QScreen *screen);

// Tests stand in for every screen's size; an empty function restores the
// Qt query.
using ScreenSizeQuery = std::function<QSize()>;
void setScreenSizeQuery(ScreenSizeQuery query);
