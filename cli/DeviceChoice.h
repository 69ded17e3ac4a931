#pragma once

#include "cli/CliContext.h"
#include "link/AttachedControllers.h"

#include <string>
#include <vector>

// A controller as `list` shows it.
using ListedController = ToldController;

// "application" or "loader".
const char *modeName(const AttachedController &controller);
// "vvvv:pppp", hexadecimal.
std::string usbIdentity(const AttachedController &controller);

// Every attached controller, each asked for its product and ID under its
// own lock, one after the other. A controller whose lock another program
// holds is not asked (busy), unless `waitForBusy`: then its turn is waited
// for. False when a signal ended the reading.
bool readControllers(const CliContext &context, bool waitForBusy,
                     std::vector<ListedController> &controllers);

// Points the link at the controller the command is for (context.device: a
// path the system lists or an ID the controller tells), before the
// command's lock is taken. 0, or the exit status with the reason told: no
// controller with that path or ID (3). With no --device nothing is asked
// and nothing changes.
int chooseController(const CliContext &context, bool wait);

// After the link's search, before anything is sent: with no --device and
// several controllers seen, the link is closed and the status is 2, with
// the controllers listed on the error output. 0 otherwise.
int refuseSeveral(const CliContext &context);
