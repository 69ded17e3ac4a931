/*
 * Holds the single process-wide controller record. Construction and reset both run initialise,
 * which asks the installed desktop-size source for the screen size and then loads the customer
 * setting. storeDrawnArea maps a rectangle drawn on a rotated screen back to unrotated
 * coordinates.
 */
#include "link/ControllerState.h"

#include "link/LinkVariant.h"

#include <new>

namespace {
void noDesktop(int &width, int &height)
{
    width = 0;
    height = 0;
}
ControllerState::DesktopSizeSource desktopSource = noDesktop;
} // namespace

void ControllerState::setDesktopSizeSource(DesktopSizeSource source)
{
    // A null source falls back to noDesktop, so initialise never calls through null and the size
    // then reads 0 by 0.
    desktopSource = source ? source : noDesktop;
}

ControllerState &ControllerState::instance()
{
    // Over half a megabyte of buffers: on the heap, and never freed.
    static ControllerState *record = new ControllerState();
    return *record;
}

ControllerState::ControllerState() { initialise(); }

void ControllerState::reset()
{
    // Placement-rebuild gives every member its declared initial value.
    this->~ControllerState();
    new (this) ControllerState();
}

void ControllerState::initialise()
{
    desktopSource(screenWidth, screenHeight);
    loadCustomerSetting(*this);
}

void ControllerState::storeDrawnArea(int rotation, int left, int top, int right, int bottom,
                                     int width, int height)
{
    switch (rotation) {
    case 0:
        areaLeft = left;
        areaTop = top;
        areaRight = right;
        areaBottom = bottom;
        screenWidth = width;
        screenHeight = height;
        break;
    // Example: width 1080, left 100, right 300 give areaTop 1080-300=780 and areaBottom 980, and
    // the stored screen size swaps width and height.
    case 1:
        areaLeft = top;
        areaTop = width - right;
        areaRight = bottom;
        areaBottom = width - left;
        screenWidth = height;
        screenHeight = width;
        break;
    case 2:
        areaLeft = width - right;
        areaTop = height - bottom;
        areaRight = width - left;
        areaBottom = height - top;
        screenWidth = width;
        screenHeight = height;
        break;
    case 3:
        areaLeft = height - bottom;
        areaTop = left;
        areaRight = height - top;
        areaBottom = right;
        screenWidth = height;
        screenHeight = width;
        break;
    // A rotation outside 0..3 leaves the area and the screen size unchanged.
    default:
        break;
    }
}
