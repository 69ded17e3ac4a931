#pragma once

#include "transport/AttachedControllers.h"

#include <functional>
#include <string>

class ControllerLink;

// A controller as a chooser shows it: what the system tells, and what the
// controller told when it could be asked without disturbing another
// program (product and ID; a loader tells its product only).
struct ToldController {
    AttachedController attached;
    bool busy = false;      // another program holds its lock: not asked
    bool answered = false;  // it told its product
    std::string product;
    std::string id;  // empty when it did not tell (a loader, no answer)
    // The system's error number when its node could not be opened (13: this
    // user may not); 0 when it opened or was gone.
    int openError = 0;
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
