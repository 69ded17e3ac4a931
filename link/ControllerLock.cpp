#include "link/ControllerLock.h"

#include "link/Diagnostics.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char *kLockName = "ctrltool-controller.lock";
std::atomic<bool> controllerPrivate{false};
} // namespace

void ControllerLock::setControllerPrivate(bool isPrivate) { controllerPrivate = isPrivate; }

ControllerLock::~ControllerLock()
{
    if (fd_ >= 0)
        ::close(fd_); // also drops the lock
}

std::string ControllerLock::path()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/" + kLockName;
    // /tmp is shared by every user: one file each, so nobody can hold
    // another user's controller commands hostage through it.
    return "/tmp/ctrltool-controller-" + std::to_string(::getuid()) + ".lock";
}

bool ControllerLock::ensureFile()
{
    if (fd_ >= 0)
        return true;
    const std::string file = path();
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (!toldUnavailable_)
            diag("controller lock %s: %s; going on without it\n", file.c_str(),
                 std::strerror(errno));
        toldUnavailable_ = true;
        return false;
    }
    // A file of someone else's (planted in /tmp) could be held for ever.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        if (!toldUnavailable_)
            diag("controller lock %s is not a file of this user's; going on without it\n",
                 file.c_str());
        toldUnavailable_ = true;
        return false;
    }
    fd_ = fd;
    return true;
}

ControllerLock::Outcome ControllerLock::lock(bool wait)
{
    if (held_)
        return Outcome::Taken;
    if (controllerPrivate) {
        held_ = true;
        return Outcome::Taken;
    }
    if (!ensureFile())
        return Outcome::Unavailable;
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        held_ = true;
        return Outcome::Taken;
    }
    if (errno == EWOULDBLOCK)
        return Outcome::Busy;
    if (!toldUnavailable_)
        diag("controller lock %s: %s; going on without it\n", path().c_str(),
             std::strerror(errno));
    toldUnavailable_ = true;
    return Outcome::Unavailable;
}

ControllerLock::Outcome ControllerLock::take() { return lock(true); }

ControllerLock::Outcome ControllerLock::tryTake() { return lock(false); }

void ControllerLock::release()
{
    if (!held_)
        return;
    if (fd_ >= 0)
        ::flock(fd_, LOCK_UN);
    held_ = false;
}
