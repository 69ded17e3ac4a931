#pragma once

#include "transport/HidBackend.h"

#include <cstdint>
#include <string>
#include <vector>

// One controller the system lists, told from the others by its lock (the
// same for all the interfaces of one device), found without opening it.
// Interfaces with no lock name count as one controller.
struct AttachedController {
    // The interface the link talks through (the vendor collection), or the
    // first one listed when that one is missing.
    std::string path;
    // Every interface path of the controller, `path` among them.
    std::vector<std::string> paths;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t kind = 0;  // ControllerKind: application or loader
    std::string lockPath;   // empty when the backend names no lock

    bool hasPath(const std::string &candidate) const;
};

// The known controllers of the list, in the order the system lists them
// (the first is the one a link with no chosen device opens). Empty when the
// list cannot be taken.
std::vector<AttachedController> attachedControllers(HidBackend &backend);
// The same from a list already taken.
std::vector<AttachedController> controllersIn(HidBackend &backend,
                                              const std::vector<HidInterfaceInfo> &interfaces);
