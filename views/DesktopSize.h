#pragma once

#include <QSize>

#include <functional>

// The size of the whole desktop in pixels, the surface the calibration
// window covers and the touch area is drawn on.
QSize desktopSize();

// Tests replace the query; an empty function restores the Qt query.
using DesktopSizeQuery = std::function<QSize()>;
void setDesktopSizeQuery(DesktopSizeQuery query);
