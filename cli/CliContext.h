#pragma once

#include <functional>
#include <ostream>
#include <string>

// Where a command writes: its results to `out`, everything else (progress,
// errors) to `err`, so a script can take the results as they are.
struct CliContext {
    std::ostream &out;
    std::ostream &err;
    std::string program;
    // True once the user asked the program to stop (Ctrl-C): a command that
    // left the controller in a test state puts it back first.
    std::function<bool()> interrupted;
    // --device: the controller the command is for, by a path the system
    // lists or the ID it tells; empty: the only one attached.
    std::string device;

    // "program: text" on the error stream, and `status` back.
    int fail(int status, const std::string &text) const
    {
        err << program << ": " << text << '\n';
        err.flush();
        return status;
    }
};
