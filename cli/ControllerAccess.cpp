#include "cli/ControllerAccess.h"

#include "cli/ExitStatus.h"
#include "link/ControllerKind.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {
constexpr int kLockLookMs = 100;
} // namespace

int ControllerAccess::open(bool wait)
{
    if (lock_.tryTake() == ControllerLock::Outcome::Busy) {
        if (!wait)
            return context_.fail(ExitFailed, "the controller is busy: another program is using it");
        context_.err << context_.program << ": another program is using the controller; waiting\n";
        context_.err.flush();
        // Looked at a few times a second rather than waited for in one
        // call, so Ctrl-C still ends a program that waits.
        while (lock_.tryTake() == ControllerLock::Outcome::Busy) {
            if (context_.interrupted && context_.interrupted())
                return context_.fail(ExitFailed, "interrupted while waiting for the controller");
            std::this_thread::sleep_for(std::chrono::milliseconds(kLockLookMs));
        }
    }

    ControllerLink &link = ControllerLink::instance();
    ControllerLink::Session session(link);
    if (link.ensureOpen())
        return 0;
    if (link.refusedError() != 0)
        return context_.fail(ExitNoController,
                             "controller found at " + link.refusedPath()
                                 + " but it cannot be opened: "
                                 + std::strerror(link.refusedError())
                                 + " (the udev rule packaging/70-ctrltool.rules lets the "
                                   "logged-in user open it)");
    return context_.fail(ExitNoController, "no controller found");
}

int ControllerAccess::readStatus()
{
    const ControllerState &state = ControllerState::instance();
    if (isLoaderKind(state.kind))
        return context_.fail(ExitFailed,
                             "the controller waits in its loader for firmware; only update can "
                             "be used now");
    if (ReadStatus() > 0)
        return 0;
    if (ControllerLink::instance().isOpen() && state.productCode == 0)
        return context_.fail(ExitFailed, "not a known product: TX " + std::to_string(state.txChannels)
                                             + ", RX " + std::to_string(state.rxChannels)
                                             + ", threshold RX "
                                             + std::to_string(state.rxChannelsR));
    return context_.fail(ExitFailed, "the controller did not answer the status read");
}

int ControllerAccess::openWithStatus(bool wait)
{
    if (const int status = open(wait))
        return status;
    return readStatus();
}
