// The lock between programs itself: what it refuses to use, and the
// turnstile that gives a waiting program the controller before one that lets
// go and asks again at once.
#include "link/ControllerLock.h"
#include "link/ControllerLockName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <sys/stat.h>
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

TEST_F(ControllerLockTest, TwoHoldersExcludeEachOtherAndAnyUserMayOpenTheFile)
{
    ControllerLock first(path()), second(path());
    ASSERT_EQ(first.tryTake(), ControllerLock::Outcome::Taken);
    EXPECT_EQ(second.tryTake(), ControllerLock::Outcome::Busy);
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0444, 0444u) << "another user could not open the lock";
    first.release();
    EXPECT_EQ(second.tryTake(), ControllerLock::Outcome::Taken);
}

TEST_F(ControllerLockTest, APlantedLinkOrFolderIsRefusedAndNamed)
{
    for (const bool folder : {false, true}) {
        std::remove(path().c_str());
        if (folder)
            ASSERT_EQ(::mkdir(path().c_str(), 0755), 0);
        else
            ASSERT_EQ(::symlink("/tmp/somewhere-else", path().c_str()), 0);
        ControllerLock lock(path());
        EXPECT_EQ(lock.tryTake(), ControllerLock::Outcome::Unavailable) << folder;
        EXPECT_NE(lock.problem().find(path()), std::string::npos) << lock.problem();
        const auto never = [] { return false; };
        EXPECT_EQ(lock.take(never), ControllerLock::Outcome::Unavailable) << folder;
        ::rmdir(path().c_str());
    }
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
