#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Makes the controller state record take its screen size from the screen
// the main window opens on (views/ScreenSize.h), as it is now. Must run on
// the GUI thread before the first ControllerState::instance().
void installQtDesktopSizeSource();

// Where a window of `window` size sits centred on `screen`: the screen's
// origin plus half of what the window leaves free each way. On a desk with
// several screens the window thus lies on one of them, not across two.
QPoint centredPosition(const QRect &screen, const QSize &window);

// Moves `window` (by its current size) to the centre of the screen the
// program works on: the active window's, else the primary screen.
void centreOnScreen(QWidget &window);
