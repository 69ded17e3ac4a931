/*
 * Asks one listed controller for its product and ID while holding its lock between programs. The
 * lock is tried first and waited for only on request. Then the device is opened in a link session,
 * its status and ID are read, and the link is closed.
 */
#include "sharing/ToldController.h"

#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "sharing/ControllerLock.h"
#include "transport/ControllerKind.h"

bool askController(ControllerLink &link, ToldController &listed, bool waitForBusy,
                   const std::function<bool()> &stop)
{
    ControllerLock lock;
    if (!ControllerLock::controllerPrivate() && !listed.attached.lockPath.empty()) {
        lock.setPath(listed.attached.lockPath);
        ControllerLock::Outcome outcome = lock.tryTake();
        if (outcome == ControllerLock::Outcome::Busy && waitForBusy)
            outcome = lock.take(stop ? stop : [] { return false; });
        if (outcome == ControllerLock::Outcome::Stopped)
            return false;
        if (outcome == ControllerLock::Outcome::Busy) {
            listed.busy = true;
            return true;
        }
    }

    // Any other outcome, taken or unusable, falls through to asking the controller.
    link.chooseDevice(listed.attached.path);
    {
        ControllerLink::Session session(link);
        if (!link.ensureOpen()) {
            listed.openError = link.refusedError();
            return true;
        }
    }
    const ControllerState &state = ControllerState::instance();
    if (ReadStatus() > 0) {
        listed.answered = true;
        listed.product = state.productLine + state.productRelease;
        // The loader has no ID to tell.
        if (!isLoaderKind(state.kind) && ReadId() > 0)
            listed.id = controllerIdText();
    }
    link.close();
    return true;
}
