#pragma once

#include <Qt>

#include <functional>

class QScreen;

// The rotation of `screen` (the primary one for none) against its native
// orientation: 0 none, 1 90 degrees, 2 180 degrees, 3 270 degrees. The
// touch area is stored in the controller's unrotated axes, so the
// calibration needs the rotation of the screen it runs on. 0 whenever the
// system cannot tell.
int displayRotation(const QScreen *screen = nullptr);

// The rotation from a display's native orientation to its current one,
// 0..3; an unknown native orientation counts as landscape, an unknown
// current one as unrotated. The Qt query of displayRotation() is this,
// applied to the screen.
int rotationBetween(Qt::ScreenOrientation native, Qt::ScreenOrientation current);

// Tests (and platforms that know better than Qt) replace the query. Values
// outside 0..3 read as 0. An empty function restores the Qt query.
using DisplayRotationSource = std::function<int()>;
void setDisplayRotationSource(DisplayRotationSource source);
