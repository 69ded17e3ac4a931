// The window's controller thread and the command-line program take the same
// lock between processes: a job of the window waits while another program
// holds it, so their commands never interleave on the controller.
#include "link/ControllerLock.h"
#include "link/ControllerThread.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

TEST(ControllerLockTest, AWindowJobWaitsForTheOtherProgram)
{
    // This test plays a program whose controller others can reach.
    ControllerLock::setControllerPrivate(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::setenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData(), 1);
    ASSERT_EQ(ControllerLock::path(), dir.path().toStdString() + "/ctrltool-controller.lock");

    ControllerLock otherProgram;
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    std::atomic<bool> ran{false};
    ControllerThread::instance().post(nullptr, [&ran] { ran = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ran) << "the job ran while the other program held the controller";

    otherProgram.release();
    ASSERT_TRUE(ControllerThread::instance().waitIdle());
    EXPECT_TRUE(ran);

    // Between its jobs the window holds nothing: the other program gets in.
    EXPECT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    ControllerLock::setControllerPrivate(true);
}

TEST(ControllerLockTest, FallsBackToTheUsersFileInTmp)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(ControllerLock::path(),
              "/tmp/ctrltool-controller-" + std::to_string(::getuid()) + ".lock");
}

} // namespace

