#pragma once

#include "cli/CliContext.h"

#include <sys/types.h>

// A signal (Ctrl-C, a production line's time limit) ends a command at its
// next transfer to the controller: for the length of one command the link
// refuses every transfer once the context says it was interrupted, and the
// command fails on the refused transfer as on a lost controller.
//
// Once `interrupted` has said yes, the answer stays yes for the command.
class StopRequest {
public:
    explicit StopRequest(const CliContext &context);
    ~StopRequest();
    StopRequest(const StopRequest &) = delete;
    StopRequest &operator=(const StopRequest &) = delete;

    // Whether a stop was asked for by now.
    bool asked() const;
    // The context the command runs with: the same streams, and this
    // request's answer as its `interrupted`.
    const CliContext &context() const { return context_; }

private:
    std::function<bool()> interrupted_;
    mutable bool seen_ = false;
    CliContext context_;
};

// While one lives, transfers go on through a stop request: a firmware
// programming is never cut in the middle, and a test drive left on is
// switched back.
class StopHold {
public:
    StopHold();
    ~StopHold();
    StopHold(const StopHold &) = delete;
    StopHold &operator=(const StopHold &) = delete;
};

// The runs a command started (--all) end the way this program does: the
// stop signal this program receives is passed on to each of them, so a
// `kill` of the one process a script knows ends every run at its next
// transfer, a programming at its end.
//
// Called from the signal handler: it only reads a fixed table and sends.
void passStopOn(int signal);

// While one lives, `run` receives the stop signals; one that came before
// is passed on at once.
class StopPassedOn {
public:
    explicit StopPassedOn(pid_t run);
    ~StopPassedOn();
    StopPassedOn(const StopPassedOn &) = delete;
    StopPassedOn &operator=(const StopPassedOn &) = delete;

private:
    int slot_ = -1;
};
