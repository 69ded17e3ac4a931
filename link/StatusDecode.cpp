/*
 * Copies one status reply into ControllerState. Version, touch-point and channel bytes pass
 * through descramble, and the channel counts are cut to 8 bits; flags and settings are taken raw
 * or as signed bytes. The four area edges are converted from the controller's scale to screen
 * units using the state's current screenWidth and screenHeight, so those must already be set.
 */
#include "link/StatusDecode.h"

#include "link/ControllerState.h"
#include "link/Descramble.h"

namespace {

// The controller keeps its touch area on a 0..4095 scale.
constexpr std::int64_t kAreaScale = 4095;

int be16(const FeatureReport &r, int at) { return (r[at] << 8) | r[at + 1]; }

// The product is taken in 64 bits so value times screen cannot overflow an int. Result truncates:
// 4095 on a 1920 screen gives 1920, and 2048 gives 3932160 / 4095 = 960.
std::int32_t scaleArea(int value, std::int32_t screen)
{
    return static_cast<std::int32_t>(value * static_cast<std::int64_t>(screen) / kAreaScale);
}

} // namespace

void decodeStatusCore(const FeatureReport &r, ControllerState &s)
{
    s.fwMajor = descramble(r[0]);
    s.fwMinor = descramble(r[1]);
    s.touchPoints = descramble(r[2]);
    s.txChannels = descramble(r[3]) & 0xFF;
    s.rxChannels = descramble(r[4]) & 0xFF;
    s.usbEnabled = r[5] != 0 ? 1 : 0;
    s.threshold = r[6];
    s.fps = r[7];
    s.frameReady = static_cast<std::int8_t>(r[10]);
    s.rxChannelsR = descramble(r[11]) & 0xFF;
    s.areaMode = static_cast<std::int8_t>(r[15]);
    s.areaLeft = scaleArea(be16(r, 16), s.screenWidth);
    s.areaRight = scaleArea(be16(r, 18), s.screenWidth);
    s.areaTop = scaleArea(be16(r, 20), s.screenHeight);
    s.areaBottom = scaleArea(be16(r, 22), s.screenHeight);
    s.filter = static_cast<std::int8_t>(r[31]);
    s.uartMode = static_cast<std::int8_t>(r[32]);
}
