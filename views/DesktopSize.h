#pragma once

#include <QSize>

#include <functional>

// The size of the whole desktop in pixels, every screen together: what the
// windows are centred on, the screen size of the controller state record,
// and the surface the calibration window covers.
QSize desktopSize();

// Tests replace the query; an empty function restores the Qt query.
using DesktopSizeQuery = std::function<QSize()>;
void setDesktopSizeQuery(DesktopSizeQuery query);
