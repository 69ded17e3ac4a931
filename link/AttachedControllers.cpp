/*
 * Groups the system's HID interfaces into controllers by lock path, and asks one controller for
 * its product and ID. controllersIn drops interfaces whose identity is not in the table, merges
 * interfaces that share a lock, and prefers the vendor collection as the path to talk through.
 * askController takes the controller's lock, points the shared link at that path and opens it
 * inside a session. It then reads status and ID into the ControllerState singleton and copies the
 * results into `listed`.
 */
#include "link/AttachedControllers.h"

#include "link/ControllerKind.h"
#include "link/ControllerLink.h"
#include "link/ControllerLock.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"

#include <algorithm>

bool AttachedController::hasPath(const std::string &candidate) const
{
    return std::find(paths.begin(), paths.end(), candidate) != paths.end();
}

std::vector<AttachedController> attachedControllers(HidBackend &backend)
{
    std::vector<HidInterfaceInfo> interfaces;
    if (!backend.listInterfaces(interfaces))
        return {};
    return controllersIn(backend, interfaces);
}

std::vector<AttachedController> controllersIn(HidBackend &backend,
                                              const std::vector<HidInterfaceInfo> &interfaces)
{
    std::vector<AttachedController> controllers;
    for (const HidInterfaceInfo &entry : interfaces) {
        // Interfaces without a path cannot be opened or merged, so they are skipped.
        if (entry.path.empty())
            continue;
        const std::uint8_t kind = kindForIdentity(entry.vendorId, entry.productId);
        if (kind == KindNone)
            continue;
        const std::string lock = backend.lockPath(entry.path);
        // A backend that names no lock (a replay) presents the one
        // controller it recorded: its interfaces are taken together.
        auto same = std::find_if(controllers.begin(), controllers.end(),
                                 [&](const AttachedController &known) { return known.lockPath == lock; });
        if (same == controllers.end()) {
            AttachedController controller;
            controller.path = entry.path;
            controller.vendorId = entry.vendorId;
            controller.productId = entry.productId;
            controller.kind = kind;
            controller.lockPath = lock;
            controllers.push_back(controller);
            same = controllers.end() - 1;
        } else if (entry.usagePage == kVendorUsagePage && entry.usage == kVendorUsage) {
            same->path = entry.path;
        }
        // The membership check keeps `paths` free of duplicates when the system lists one path
        // twice.
        if (!same->hasPath(entry.path))
            same->paths.push_back(entry.path);
    }
    return controllers;
}

bool askController(ControllerLink &link, ToldController &listed, bool waitForBusy,
                   const std::function<bool()> &stop)
{
    ControllerLock lock;
    // Without a lock path nothing is taken, and the controller is asked directly.
    if (!ControllerLock::controllerPrivate() && !listed.attached.lockPath.empty()) {
        lock.setPath(listed.attached.lockPath);
        ControllerLock::Outcome outcome = lock.tryTake();
        // An empty `stop` is replaced by a check that always answers false, so that check never
        // ends the wait.
        if (outcome == ControllerLock::Outcome::Busy && waitForBusy)
            outcome = lock.take(stop ? stop : [] { return false; });
        if (outcome == ControllerLock::Outcome::Stopped)
            return false;
        if (outcome == ControllerLock::Outcome::Busy) {
            listed.busy = true;
            // A busy controller still returns true so the listing can go on; only a stopped wait
            // returns false.
            return true;
        }
    }

    link.chooseDevice(listed.attached.path);
    {
        // The session covers only the open. It ends at the closing brace, before ReadStatus and
        // ReadId run.
        ControllerLink::Session session(link);
        // A controller that cannot be opened returns true with `answered` left false.
        if (!link.ensureOpen())
            return true;
    }
    const ControllerState &state = ControllerState::instance();
    if (ReadStatus() > 0) {
        listed.answered = true;
        // The product text is the product line followed directly by the release.
        listed.product = state.productLine + state.productRelease;
        // The loader has no ID to tell.
        if (!isLoaderKind(state.kind) && ReadId() > 0)
            listed.id = controllerIdText();
    }
    link.close();
    return true;
}
