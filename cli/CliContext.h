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

    // "program: text" on the error stream, and `status` back. Once a signal
    // came, the failures it causes (a refused transfer, an abandoned wait)
    // are its own: the run ends with the one line that names the signal.
    int fail(int status, const std::string &text) const
    {
        if (interrupted && interrupted())
            return status;
        return say(status, text);
    }

    // The same line whatever happened meanwhile.
    int say(int status, const std::string &text) const
    {
        err << program << ": " << text << '\n';
        err.flush();
        return status;
    }
};
