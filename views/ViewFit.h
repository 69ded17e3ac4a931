#pragma once

#include <QMargins>
#include <QSize>

#include <functional>

class QScreen;
class QWidget;

// How large the sensor views open. At full size they are 830 x 685, the grid
// 800 x 600; on a screen with less room (a high scale factor leaves a
// 1920 x 1080 screen 960 x 540 device-independent pixels at scale 2) they
// take what there is, so that the whole window and its buttons stay on the
// screen, and the grid shrinks with them.
namespace viewfit {

constexpr QSize kFullSize(830, 685);
// Below this the controls above the grid no longer fit beside each other.
constexpr QSize kMinimumSize(520, 300);

// The size a view opens with where the screen leaves `available` for
// windows (device-independent pixels); an empty area is an unknown one.
QSize fittedSize(QSize available);

// The screen a view opens on: that of the window whose button opened it
// (the active window), else the primary screen.
QScreen *viewScreen();

// The area windows may cover on `screen`, panels left out, in
// device-independent pixels: for a view's frame and its contents together.
QSize availableArea(const QScreen *screen);

// What a window manager adds around a view: the frame it gave the window
// that opened it, the nearest guess before the view has a frame of its own.
// None without a manager or an opener.
QMargins expectedFrame();

// Gives `view` its fitted size on its screen, its frame counted, keeps it
// between the smallest size its controls need and what the screen holds,
// and places it in the middle of that screen.
void fitToScreen(QWidget &view);

// Tests replace the query; an empty function restores the Qt query.
using AvailableAreaQuery = std::function<QSize()>;
void setAvailableAreaQuery(AvailableAreaQuery query);

} // namespace viewfit
