/*
 * Sends the settings block from ControllerState at bytes 2 to 10: filter, layout, foil size (high
 * byte first) and the five edge values. These are the fields ReadStatus decodes from the status
 * reply, though there they sit at other offsets.
 */
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/TuningCommands.h"

namespace {
constexpr std::uint8_t kCmdWriteSettings = 0x0F;
}

int WriteSettings()
{
    const ControllerState &s = ControllerState::instance();
    return ControllerLink::instance().write(kCmdWriteSettings, [&](FeatureReport &r) {
        r[2] = static_cast<std::uint8_t>(s.filter);
        r[3] = static_cast<std::uint8_t>(s.layout);
        r[4] = static_cast<std::uint8_t>(s.foilSize >> 8);
        r[5] = static_cast<std::uint8_t>(s.foilSize);
        r[6] = s.edgeEnable;
        r[7] = s.edgeLeft;
        r[8] = s.edgeRight;
        r[9] = s.edgeTop;
        r[10] = s.edgeBottom;
    });
}
