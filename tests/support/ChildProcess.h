#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A program the tests start beside themselves (the firmware server, the
// certificate tools), started with posix_spawn rather than QProcess.
//
// Qt starts a child with clone(CLONE_VM | CLONE_VFORK). ThreadSanitizer
// hooks clone() and runs its after-fork bookkeeping in the child, which
// shares the parent's memory: from then on the detector ignores every lock
// the starting thread takes and reports races that are not there.
// posix_spawn clones inside the C library, where the detector stays out.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    // A child still running is killed and reaped.
    ~ChildProcess();

    // Starts `program` (looked up on PATH) with `arguments`. Its standard
    // output is dropped, and so is its error output when `quiet`; otherwise
    // that goes where the test's own goes.
    bool start(const std::string &program, const std::vector<std::string> &arguments, bool quiet);
    bool running();
    void kill();

    // Runs `program` to its end, quietly: true when it exited with status 0
    // within `timeoutMs`. A program that takes longer is killed.
    static bool run(const std::string &program, const std::vector<std::string> &arguments,
                    int timeoutMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};
