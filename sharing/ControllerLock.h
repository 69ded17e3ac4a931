#pragma once

#include <functional>
#include <string>

// The controller between processes. Inside one program the link admits one
// user at a time, but the window and the command-line program are separate
// processes with links of their own, and their commands would interleave on
// the one device (a frame read in the middle of a firmware download). Both
// hold this lock while they talk to the controller: the window's controller
// thread around each job or sequence of jobs, the command-line program for
// its whole command.
//
// One lock per controller, the same for every user and environment of the
// machine: the HID backend names it after the device (HidBackend::lockPath),
// either the device node itself or a file in the system's lock folder. The
// kernel drops it when its holder ends, however it ends. Whatever else is
// found under that name (a link, a FIFO, a folder, a device in the lock
// folder) is never waited on nor locked: the lock is then Unavailable.
//
// Beside it a turnstile: whoever waits for the controller holds the
// turnstile while waiting, and a holder that comes back for the controller
// passes the turnstile first. A program that lets go between its jobs and
// asks again at once therefore gives way to one that waits.
class ControllerLock {
public:
    enum class Outcome {
        Taken,
        Busy,        // another process holds it, or the system lacks the
                     // descriptors to open it now (problem() says so); only
                     // from tryTake: take waits for either
        Unavailable, // the lock cannot be used: problem() says why
        Stopped,     // the wait was ended by `stop`
    };

    explicit ControllerLock(std::string path = {}) : path_(std::move(path)) {}
    ~ControllerLock();
    ControllerLock(const ControllerLock &) = delete;
    ControllerLock &operator=(const ControllerLock &) = delete;

    // The lock to take from now on; one held on another path is let go.
    void setPath(const std::string &path);
    const std::string &path() const { return path_; }

    // Takes it only when nobody holds it and nobody waits for it.
    Outcome tryTake();
    // Waits its turn, looking every few milliseconds, so `stop` (asked
    // between the looks) can end the wait. `onWait` runs once, when the
    // lock was found busy.
    Outcome take(const std::function<bool()> &stop, const std::function<void()> &onWait = {});
    void release();
    bool held() const { return held_; }
    // Why the last attempt found the lock unusable, or could not open it
    // for want of descriptors (empty when neither).
    const std::string &problem() const { return problem_; }

    // Where the turnstile of the lock at `lockPath` is.
    static std::string turnstilePath(const std::string &lockPath);

    // A process whose controller no other process can reach (a test program
    // with its own simulated controller) has nobody to wait for: from then on
    // every lock in it is taken at once, without the file. Test programs say
    // so at start, so that parallel test runs never wait for one another.
    static void setControllerPrivate(bool isPrivate);
    static bool controllerPrivate();

private:
    // Later: the system lacks the descriptors (or lock records) to open or
    // lock it just now; the lock is waited for as a busy one, never skipped.
    enum class Try { Taken, Busy, Unavailable, Later };
    Try tryLock(int &fd, const std::string &file);
    Outcome settle(Outcome outcome);
    void closeAll();

    std::string path_;
    int fd_ = -1;
    int turnstileFd_ = -1;
    bool held_ = false;
    std::string problem_;
};
