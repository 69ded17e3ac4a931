// Every command that reads a controller reply, run against replies taken
// from the fuzz input (see ReplyCommands.h for its layout). The record and
// the link start afresh for every input; within one input the commands
// share them, so a status read shapes the frame read that follows it.
#include "fuzz/support/FuzzHid.h"
#include "fuzz/support/ReplyCommands.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/Wait.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
void fullHdDesktop(int &width, int &height)
{
    width = 1920;
    height = 1080;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ControllerState::setDesktopSizeSource(fullHdDesktop);
    // The programming's restarts and copy polls need no real time here.
    setWaitFunction([](int) {});
    setDiagSink([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ControllerLink::instance().close();
    ControllerState::instance().reset();
    FuzzHid &hid = fuzzHid();
    hid.feed(data, size);
    const std::vector<ReplyCommand> &commands = replyCommands();
    std::uint8_t selector = 0;
    while (hid.takeByte(selector)) {
        const UsbIdentity identity = kFuzzIdentities[selector >> kCommandBits];
        hid.setIdentity(identity.vendorId, identity.productId);
        commands[(selector & kCommandMask) % commands.size()].run();
    }
    return 0;
}
