#include "cli/ControllerAccess.h"

#include "cli/DeviceChoice.h"
#include "cli/ExitStatus.h"
#include "cli/FailureLines.h"
#include "transport/Diagnostics.h"
#include "transport/ControllerKind.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"

#include <string>

int ControllerAccess::open(bool wait)
{
    if (const int status = chooseController(context_, wait))
        return status;
    ControllerLink &link = ControllerLink::instance();
    // The lock is the controller's own, so it is looked for first; with no
    // controller there is nothing to share.
    const std::string lockPath = ControllerLock::controllerPrivate() ? std::string() : link.lockPath();
    if (!lockPath.empty()) {
        lock_.setPath(lockPath);
        ControllerLock::Outcome outcome = lock_.tryTake();
        if (outcome == ControllerLock::Outcome::Busy) {
            if (!wait)
                return context_.fail(ExitFailed, busyText());
            context_.err << context_.program << ": another program is using the controller; waiting\n";
            context_.err.flush();
            // Looked at every few milliseconds rather than waited for in one
            // call, so Ctrl-C still ends a program that waits.
            outcome = lock_.take(context_.interrupted);
            if (outcome == ControllerLock::Outcome::Stopped)
                return context_.fail(ExitFailed, "interrupted while waiting for the controller");
        }
        if (outcome == ControllerLock::Outcome::Unavailable) {
            context_.err << context_.program << ": the lock the programs share for the controller "
                         << "cannot be used (" << lock_.problem()
                         << "); going on without it: another program's commands may come between "
                            "these\n";
            context_.err.flush();
        }
    }

    ControllerLink::Session session(link);
    // The window's discovery prints the error number of a node it may not
    // open ("error = 13"); here the one failure line below names the node
    // and the cause.
    const DiagSink shown = diagSinkInUse();
    setDiagSink([](const std::string &) {});
    const bool opened = link.ensureOpen();
    setDiagSink(shown);
    // Whichever it opened, or none: one of several is never taken silently.
    if (const int status = refuseSeveral(context_))
        return status;
    if (opened)
        return 0;
    if (link.refusedError() != 0)
        return context_.fail(ExitNoController,
                             refusedText(link.refusedPath(), link.refusedError()));
    return context_.fail(ExitNoController, noControllerText(context_.program));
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
    // A request that did not go out still fetches a reply, and on a fresh
    // controller that is all zeros: counts of a product that does not
    // exist. Only a status block that did come back can name an unknown one.
    const ControllerLink &link = ControllerLink::instance();
    if (link.isOpen() && !link.requestFailed() && state.productCode == 0)
        return context_.fail(ExitFailed, "not a known product: TX " + std::to_string(state.txChannels)
                                             + ", RX " + std::to_string(state.rxChannels)
                                             + ", threshold RX "
                                             + std::to_string(state.rxChannelsR));
    return context_.fail(ExitFailed, transferFailedText("the status read"));
}

int ControllerAccess::openWithStatus(bool wait)
{
    if (const int status = open(wait))
        return status;
    return readStatus();
}
