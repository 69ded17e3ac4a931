#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// Makes the controller state record take its screen size from the desktop
// (views/DesktopSize.h: every screen together). Must run
// before the first ControllerState::instance().
void installQtDesktopSizeSource();

// Where a window of `window` size sits centred on a desktop of `desktop`
// size. The desktop's own origin is deliberately not added: a secondary
// screen left of the primary one therefore shifts the result, and that is
// what users of earlier releases see.
QPoint centredPosition(const QSize &desktop, const QSize &window);

// Moves `window` (by its current size) to the centred position.
void centreOnDesktop(QWidget &window);
