/*
 * Groups the system's HID interface list into controllers without opening any device. Each
 * interface that has a path and a known vendor/product identity joins the controller whose lock
 * path matches the one the backend names for it, or else starts a new controller. The first
 * interface of a controller supplies its identity and kind, and a later vendor-collection
 * interface takes over as its link path. Each path is collected once in `paths`.
 */
#include "transport/AttachedControllers.h"

#include "transport/ControllerKind.h"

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
            // Pointing `same` at the element just pushed lets the shared step below record the
            // first interface's path too.
            same = controllers.end() - 1;
        } else if (entry.usagePage == kVendorUsagePage && entry.usage == kVendorUsage) {
            same->path = entry.path;
        }
        if (!same->hasPath(entry.path))
            same->paths.push_back(entry.path);
    }
    return controllers;
}
