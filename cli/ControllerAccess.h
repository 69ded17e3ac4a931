#pragma once

#include "cli/CliContext.h"
#include "sharing/ControllerLock.h"

// The controller for the length of one command: the lock that keeps other
// programs (the window, another run of this one) from talking to it
// meanwhile, then the link opened. The lock is held until this object goes.
class ControllerAccess {
public:
    explicit ControllerAccess(const CliContext &context) : context_(context) {}

    // 0 when the controller is ours and open; otherwise the exit status, the
    // reason told. `wait`: wait for a program that is using it.
    int open(bool wait);

    // The status block of a controller that runs its firmware: 0, or the
    // exit status with the reason told (it waits in its loader, it did not
    // answer, it is no product this program knows).
    int readStatus();

    // Both of the above, for the commands that need a controller running
    // its firmware: 0, or the exit status of the step that failed.
    int openWithStatus(bool wait);

private:
    const CliContext &context_;
    ControllerLock lock_;
};
