#include "link/ControllerLock.h"

#include "link/ControllerLockName.h"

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

// Opens the lock at `file` without following a link. A device node is
// locked as it is; a lock file must be a plain file, and is made readable by
// everyone so every user's programs can lock it (flock needs no write
// access). An existing file is opened without O_CREAT: in a sticky folder
// the kernel may refuse O_CREAT on another user's file.
int openLock(const std::string &file, std::string &problem)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::fchmod(fd, 0644);
        else if (errno == EEXIST)
            fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        problem = file + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) {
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
    if (fd < 0)
        fd = openLock(file, problem_);
    if (fd < 0)
        return Try::Unavailable;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return Try::Taken;
    if (errno == EWOULDBLOCK)
        return Try::Busy;
    problem_ = file + ": " + std::strerror(errno);
    return Try::Unavailable;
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
        return Outcome::Busy;
    case Try::Taken:
        break;
    case Try::Unavailable:
        // Without the turnstile the exclusion still holds, only the order
        // of the waiting programs is left to chance.
        problem_.clear();
        break;
    }
    const Try main = tryLock(fd_, path_);
    if (turnstileFd_ >= 0)
        ::flock(turnstileFd_, LOCK_UN);
    if (main == Try::Taken) {
        held_ = true;
        return Outcome::Taken;
    }
    return main == Try::Busy ? Outcome::Busy : Outcome::Unavailable;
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
    bool turnstile = false;
    for (;;) {
        if (stop && stop())
            return Outcome::Stopped;
        const Try t = tryLock(turnstileFd_, turnstilePath(path_));
        if (t == Try::Taken) {
            turnstile = true;
            break;
        }
        if (t == Try::Unavailable) {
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
            held_ = true;
            break;
        }
        if (t == Try::Unavailable) {
            outcome = Outcome::Unavailable;
            break;
        }
        waitOnce();
    }
    if (turnstile)
        ::flock(turnstileFd_, LOCK_UN);
    return outcome;
}

void ControllerLock::release()
{
    if (!held_)
        return;
    if (fd_ >= 0)
        ::flock(fd_, LOCK_UN);
    held_ = false;
}
