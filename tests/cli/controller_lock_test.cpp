// The lock between programs itself: what it refuses to use, and the
// turnstile that gives a waiting program the controller before one that lets
// go and asks again at once.
#include "link/ControllerLock.h"
#include "link/ControllerLockName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A lock of this test program's own in the system's lock folder.
class ControllerLockTest : public ::testing::Test {
protected:
    void SetUp() override { ControllerLock::setControllerPrivate(false); }
    void TearDown() override
    {
        ControllerLock::setControllerPrivate(true);
        std::remove(path_.c_str());
        std::remove(ControllerLock::turnstilePath(path_).c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string path_ = systemLockFile("test-" + std::to_string(::getpid()) + "-"
                                       + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// What a program of another user finds when it tries the lock at `file`
// (as nobody; only root can become another user).
ControllerLock::Outcome triedByAnotherUser(const std::string &file)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ControllerLock lock(file);
        ::_exit(static_cast<int>(lock.tryTake()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 100) << "could not become nobody";
    return static_cast<ControllerLock::Outcome>(WEXITSTATUS(status));
}

TEST_F(ControllerLockTest, TwoHoldersExcludeEachOtherAndAnyUserMayOpenTheFile)
{
    // The first program to take the lock may run under umask 077 (a service,
    // a careful user); the files it makes must still serve every user.
    const mode_t usual = ::umask(077);
    ControllerLock first(path()), second(path());
    const ControllerLock::Outcome taken = first.tryTake();
    ::umask(usual);
    ASSERT_EQ(taken, ControllerLock::Outcome::Taken);
    EXPECT_EQ(second.tryTake(), ControllerLock::Outcome::Busy);
    for (const std::string &file : {path(), ControllerLock::turnstilePath(path())}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << file;
        EXPECT_EQ(info.st_mode & 0777, 0644u) << file;
    }
    if (::geteuid() == 0) {
        EXPECT_EQ(triedByAnotherUser(path()), ControllerLock::Outcome::Busy)
            << "another user's program could not open the lock to wait for it";
    }
    first.release();
    EXPECT_EQ(second.tryTake(), ControllerLock::Outcome::Taken);
}

// ---- what another user may put at the lock's name ---------------------------

enum class Planted { LinkToNothing, LinkToAFile, Folder, Fifo, Socket, Device };

struct PlantedCase {
    const char *name;
    Planted what;
};

void PrintTo(const PlantedCase &planted, std::ostream *out) { *out << planted.name; }

class PlantedAtTheLockPath : public ControllerLockTest,
                             public ::testing::WithParamInterface<PlantedCase> {
protected:
    void TearDown() override
    {
        if (socket_ >= 0)
            ::close(socket_);
        std::remove(target_.c_str());
        ::rmdir(folder_.c_str());
        ControllerLockTest::TearDown();
    }

    // False (with a failure) when the kernel refused to make it.
    bool plant(Planted what)
    {
        const char *file = path().c_str();
        switch (what) {
        case Planted::LinkToNothing:
            return ::symlink("/tmp/somewhere-else", file) == 0;
        case Planted::LinkToAFile: {
            // An existing plain file: followed, it would pass for a lock.
            char folder[] = "/tmp/ctrl-lock-target-XXXXXX";
            if (!::mkdtemp(folder))
                return false;
            folder_ = folder;
            target_ = folder_ + "/file";
            std::FILE *made = std::fopen(target_.c_str(), "w");
            if (!made)
                return false;
            std::fclose(made);
            return ::symlink(target_.c_str(), file) == 0;
        }
        case Planted::Folder:
            return ::mkdir(file, 0755) == 0;
        case Planted::Fifo:
            return ::mkfifo(file, 0644) == 0;
        case Planted::Socket: {
            socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, file, sizeof address.sun_path - 1);
            return socket_ >= 0
                   && ::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        }
        case Planted::Device:
            // The numbers of /dev/null: a device any user may open.
            return ::mknod(file, S_IFCHR | 0666, ::makedev(1, 3)) == 0;
        }
        return false;
    }

    // Runs an attempt on the lock, ending it when it waits: an open that
    // waits for a FIFO's writer is let go by one.
    ControllerLock::Outcome attempt(const std::function<ControllerLock::Outcome()> &tryIt)
    {
        auto outcome = std::async(std::launch::async, tryIt);
        if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the attempt waited on what was found at " << path();
            const int writer = ::open(path().c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        return outcome.get();
    }

private:
    int socket_ = -1;
    std::string folder_;
    std::string target_;
};

TEST_P(PlantedAtTheLockPath, IsRefusedAtOnceAndNamed)
{
    if (!plant(GetParam().what)) {
        if (GetParam().what == Planted::Device && errno == EPERM)
            GTEST_SKIP() << "this user cannot make device nodes";
        FAIL() << "could not plant it: " << std::strerror(errno);
    }
    ControllerLock lock(path());
    EXPECT_EQ(attempt([&lock] { return lock.tryTake(); }), ControllerLock::Outcome::Unavailable);
    EXPECT_NE(lock.problem().find(path()), std::string::npos) << lock.problem();
    EXPECT_EQ(attempt([&lock] { return lock.take([] { return false; }); }),
              ControllerLock::Outcome::Unavailable);
    EXPECT_FALSE(lock.held());
}

INSTANTIATE_TEST_SUITE_P(ControllerLock, PlantedAtTheLockPath,
                         ::testing::Values(PlantedCase{"LinkToNothing", Planted::LinkToNothing},
                                           PlantedCase{"LinkToAFile", Planted::LinkToAFile},
                                           PlantedCase{"Folder", Planted::Folder},
                                           PlantedCase{"Fifo", Planted::Fifo},
                                           PlantedCase{"Socket", Planted::Socket},
                                           PlantedCase{"Device", Planted::Device}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControllerLockTest, ADeviceNodeNamedAsTheLockIsLockedAsItIs)
{
    // Where the backend finds no USB port above a hidraw node, the node
    // itself is the lock.
    char folder[] = "/tmp/ctrl-lock-node-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string node = std::string(folder) + "/hidraw0";
    const std::string gone = std::string(folder) + "/hidraw1";
    if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
        ::rmdir(folder);
        GTEST_SKIP() << "this user cannot make device nodes";
    }
    {
        ControllerLock first(node), second(node);
        EXPECT_EQ(first.tryTake(), ControllerLock::Outcome::Taken) << first.problem();
        EXPECT_EQ(second.tryTake(), ControllerLock::Outcome::Busy);
        first.release();
        EXPECT_EQ(second.tryTake(), ControllerLock::Outcome::Taken) << second.problem();
        // A node that went with its device is not made as a file in its place.
        ControllerLock unplugged(gone);
        EXPECT_EQ(unplugged.tryTake(), ControllerLock::Outcome::Unavailable);
        EXPECT_NE(::access(gone.c_str(), F_OK), 0);
    }
    std::remove(node.c_str());
    std::remove(ControllerLock::turnstilePath(node).c_str());
    std::remove(ControllerLock::turnstilePath(gone).c_str());
    ::rmdir(folder);
}

TEST_F(ControllerLockTest, AWaitingProgramComesBeforeOneThatAsksAgain)
{
    ControllerLock window(path()), otherProgram(path());
    ASSERT_EQ(window.tryTake(), ControllerLock::Outcome::Taken);
    std::atomic<bool> waiting{false};
    std::atomic<bool> giveUp{false};
    auto other = std::async(std::launch::async, [&] {
        return otherProgram.take([&giveUp] { return giveUp.load(); },
                                 [&waiting] { waiting = true; });
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!waiting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(waiting);
    // Let go and at once ask again, as a job after a job: the waiting
    // program is in front.
    window.release();
    EXPECT_EQ(window.tryTake(), ControllerLock::Outcome::Busy);
    giveUp = other.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
    EXPECT_EQ(other.get(), ControllerLock::Outcome::Taken);
    EXPECT_EQ(window.tryTake(), ControllerLock::Outcome::Busy);
}

TEST_F(ControllerLockTest, AWaitEndsWhenAskedTo)
{
    ControllerLock holder(path()), waiter(path());
    ASSERT_EQ(holder.tryTake(), ControllerLock::Outcome::Taken);
    int looks = 0;
    EXPECT_EQ(waiter.take([&looks] { return ++looks > 3; }), ControllerLock::Outcome::Stopped);
    // The waiter left the turnstile behind it.
    holder.release();
    EXPECT_EQ(holder.tryTake(), ControllerLock::Outcome::Taken);
}

} // namespace
