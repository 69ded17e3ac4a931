#include "sharing/ControllerLock.h"

#include "transport/ControllerLockName.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<bool> privateController{false};

// How often a wait looks at the lock again: short beside a job of a view
// that streams (a frame takes hundreds of milliseconds), long enough to cost
// nothing.
constexpr auto kLookInterval = std::chrono::milliseconds(2);

// Opens the lock at `file`. Nothing another user can put at that name may
// block the program or stand in for the lock: the open never waits (a FIFO
// would wait for a writer, forever under cron), never follows a link, and
// what it opened must be what the name promises. A file in the lock folder
// must be a plain file, made readable by everyone so every user's programs
// can lock it (flock needs no write access) whatever their umask; a device
// node that the backend names as the lock must be a device. An existing file
// is opened without O_CREAT: in a sticky folder the kernel may refuse O_CREAT
// on another user's file.
// The lock is there, but the system has nothing left to open or keep it
// with just now: a moment later it may. Not a lock that cannot be used.
bool lackOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOLCK;
}

int openLock(const std::string &file, std::string &problem, bool &lacking)
{
    lacking = false;
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const bool lockFile = isSystemLockFile(file);
    int fd = ::open(file.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && lockFile) {
        fd = ::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0)
            ::fchmod(fd, 0644);
        else if (errno == EEXIST)
            fd = ::open(file.c_str(), kFlags);
    }
    if (fd < 0) {
        lacking = lackOfResources(errno);
        problem = file + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    const bool fits = ::fstat(fd, &info) == 0
                      && (lockFile ? S_ISREG(info.st_mode) : S_ISCHR(info.st_mode));
    if (!fits) {
        ::close(fd);
        problem = file + ": not a lock file";
        return -1;
    }
    return fd;
}
} // namespace

void ControllerLock::setControllerPrivate(bool isPrivate) { privateController = isPrivate; }

bool ControllerLock::controllerPrivate() { return privateController; }

ControllerLock::~ControllerLock() { closeAll(); }

void ControllerLock::closeAll()
{
    // Closing also drops the locks.
    if (fd_ >= 0)
        ::close(fd_);
    if (turnstileFd_ >= 0)
        ::close(turnstileFd_);
    fd_ = turnstileFd_ = -1;
    held_ = false;
}

ControllerLock::Outcome ControllerLock::settle(Outcome outcome)
{
    // The files stay open only while the lock is held. Each take opens them
    // afresh, so a lock file that was removed in between is made again and
    // shared, not kept as an old copy that nobody else can see.
    if (turnstileFd_ >= 0)
        ::close(turnstileFd_);
    turnstileFd_ = -1;
    if (outcome == Outcome::Taken)
        held_ = true;
    else
        closeAll();
    return outcome;
}

void ControllerLock::setPath(const std::string &path)
{
    if (path == path_)
        return;
    closeAll();
    path_ = path;
    problem_.clear();
}

std::string ControllerLock::turnstilePath(const std::string &lockPath)
{
    return systemLockFile("turnstile-" + lockPath);
}

ControllerLock::Try ControllerLock::tryLock(int &fd, const std::string &file)
{
    bool lacking = false;
    if (fd < 0)
        fd = openLock(file, problem_, lacking);
    if (fd < 0)
        return lacking ? Try::Later : Try::Unavailable;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return Try::Taken;
    if (errno == EWOULDBLOCK)
        return Try::Busy;
    problem_ = file + ": " + std::strerror(errno);
    return lackOfResources(errno) ? Try::Later : Try::Unavailable;
}

ControllerLock::Outcome ControllerLock::tryTake()
{
    if (held_)
        return Outcome::Taken;
    if (privateController) {
        held_ = true;
        return Outcome::Taken;
    }
    problem_.clear();
    // Somebody waiting holds the turnstile: the controller is theirs next.
    switch (tryLock(turnstileFd_, turnstilePath(path_))) {
    case Try::Busy:
        return settle(Outcome::Busy);
    case Try::Taken:
        break;
    case Try::Unavailable:
    case Try::Later:
        // Without the turnstile the exclusion still holds, only the order
        // of the waiting programs is left to chance.
        problem_.clear();
        break;
    }
    switch (tryLock(fd_, path_)) {
    case Try::Taken:
        problem_.clear();
        return settle(Outcome::Taken);
    case Try::Busy:
        return settle(Outcome::Busy);
    case Try::Later:
        // Not now, and never without it: to the caller it is a busy
        // controller, whose problem() says why.
        return settle(Outcome::Busy);
    case Try::Unavailable:
        break;
    }
    return settle(Outcome::Unavailable);
}

ControllerLock::Outcome ControllerLock::take(const std::function<bool()> &stop,
                                             const std::function<void()> &onWait)
{
    if (held_)
        return Outcome::Taken;
    if (privateController) {
        held_ = true;
        return Outcome::Taken;
    }
    problem_.clear();
    bool told = false;
    auto waitOnce = [&] {
        if (!told && onWait)
            onWait();
        told = true;
        std::this_thread::sleep_for(kLookInterval);
    };
    // First the turnstile, then, holding it, the lock itself.
    for (;;) {
        if (stop && stop())
            return settle(Outcome::Stopped);
        const Try t = tryLock(turnstileFd_, turnstilePath(path_));
        if (t == Try::Taken)
            break;
        if (t == Try::Unavailable || t == Try::Later) {
            problem_.clear();
            break;
        }
        waitOnce();
    }
    Outcome outcome = Outcome::Taken;
    for (;;) {
        if (stop && stop()) {
            outcome = Outcome::Stopped;
            break;
        }
        const Try t = tryLock(fd_, path_);
        if (t == Try::Taken) {
            problem_.clear();
            break;
        }
        if (t == Try::Unavailable) {
            outcome = Outcome::Unavailable;
            break;
        }
        // Busy, or Later: the controller is waited for in both, and
        // problem() tells a wait for the system's descriptors apart.
        if (t == Try::Busy)
            problem_.clear();
        waitOnce();
    }
    return settle(outcome);
}

void ControllerLock::release() { closeAll(); }
