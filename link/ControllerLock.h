#pragma once

#include <string>

// The controller between processes. Inside one program the link admits one
// user at a time, but the window and the command-line program are separate
// processes with links of their own, and their commands would interleave on
// the one device (a frame read in the middle of a firmware download). Both
// hold this lock while they talk to the controller: the window's controller
// thread around each job, the command-line program for its whole command.
//
// An advisory lock (flock) on a file of the user's: in $XDG_RUNTIME_DIR
// when that is set, otherwise in /tmp with the user id in its name. The
// kernel drops it when its holder ends, however it ends.
class ControllerLock {
public:
    enum class Outcome {
        Taken,
        Busy,        // another process holds it (only from tryTake)
        Unavailable, // the lock file cannot be used: go on unlocked
    };

    ControllerLock() = default;
    ~ControllerLock();
    ControllerLock(const ControllerLock &) = delete;
    ControllerLock &operator=(const ControllerLock &) = delete;

    // Waits for the lock.
    Outcome take();
    // Takes it only when nobody holds it.
    Outcome tryTake();
    void release();

    // Where the lock file is, from the environment at the time of the call.
    static std::string path();

    // A process whose controller no other process can reach (a test program
    // with its own simulated controller) has nobody to wait for: from then on
    // every lock in it is taken at once, without the file. Test programs say
    // so at start, so that parallel test runs never wait for one another.
    static void setControllerPrivate(bool isPrivate);

private:
    Outcome lock(bool wait);
    bool ensureFile();

    int fd_ = -1;
    bool held_ = false;
    bool toldUnavailable_ = false;
};
