#pragma once

// What the command-line program ends with, for the scripts that run it.
enum ExitStatus : int {
    ExitSuccess = 0,
    ExitBrokenLines = 1,  // the broken-line test found electrodes that did not respond
    ExitBadInput = 2,     // bad usage or input; nothing was sent to the controller
    ExitNoController = 3, // no controller found, or found and not ours to open
    ExitFailed = 4,       // a command failed on the controller or the server, or it was busy
};
