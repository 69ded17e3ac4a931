// The identity commands both programs send in the same form.
#include "link/StatusCommands.h"

#include "link/ControllerLink.h"
#include "link/ControllerState.h"

#include <cstring>

namespace {
constexpr std::uint8_t kCmdSetTouchEnable = 0x01;
constexpr std::uint8_t kCmdReadId = 0x57;
} // namespace

int fetchIdReport()
{
    ControllerLink &link = ControllerLink::instance();
    ControllerLink::Session session(link);
    if (!session || !link.ensureOpen())
        return -1;
    link.startRequest(kCmdReadId);
    link.sendReport();
    return link.fetchInto(ControllerState::instance().idReport) ? 1 : link.fail();
}

int SetTouchEnable()
{
    const std::uint8_t enabled = ControllerState::instance().usbEnabled;
    return ControllerLink::instance().write(kCmdSetTouchEnable,
                                            [&](FeatureReport &r) { r[2] = enabled; });
}

std::string controllerIdText()
{
    const std::uint8_t *id = ControllerState::instance().idReport;
    // Stop at the zero byte, or at the end of the reply when the
    // controller sent none.
    const void *end = std::memchr(id + 1, 0, kIdReportSize - 1);
    const std::size_t length = end ? static_cast<const std::uint8_t *>(end) - (id + 1)
                                   : static_cast<std::size_t>(kIdReportSize - 1);
    return std::string(reinterpret_cast<const char *>(id + 1), length);
}
