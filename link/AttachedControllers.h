#pragma once

#include "link/HidBackend.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ControllerLink;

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

// A controller as a chooser shows it: what the system tells, and what the
// controller told when it could be asked without disturbing another
// program (product and ID; a loader tells its product only).
struct ToldController {
    AttachedController attached;
    bool busy = false;      // another program holds its lock: not asked
    bool answered = false;  // it told its product
    std::string product;
    std::string id;  // empty when it did not tell (a loader, no answer)
};

// Asks one controller for its product and ID through `link`, holding the
// controller's own lock meanwhile. A lock another program holds makes it
// busy (not asked), unless `waitForBusy`: then its turn is waited for until
// `stop` says so. A lock that cannot be used guards nothing: the controller
// is asked as the commands ask it then. False when `stop` ended the wait.
// The link is left closed and pointed at `listed`; the state record holds
// what it told.
bool askController(ControllerLink &link, ToldController &listed, bool waitForBusy,
                   const std::function<bool()> &stop);
