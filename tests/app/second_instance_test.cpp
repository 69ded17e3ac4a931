/*
 * Starts the simulator build of the program as separate processes and checks how it behaves when
 * started twice. While one copy runs, a second copy must end at once with status zero. After the
 * first copy is killed, a new copy must build its window and keep running.
 */
#include "tests/support/ProgramRun.h"

#include <QProcess>

#include <gtest/gtest.h>

// Runs the real demo program, as a user would start it twice.
namespace {

class ProgramRun : public ProgramRunTest {
protected:
    ProgramRun() : ProgramRunTest(CTRLTOOL_SIM_PROGRAM) {}
};

TEST_F(ProgramRun, SecondCopyEndsAtOnceWithStatusZero)
{
    QProcess *first = startFirstCopy();
    ASSERT_NE(first, nullptr) << "the first copy did not build its window";
    expectSecondCopyEndsAtOnce(first);
}

TEST_F(ProgramRun, ACopyStartedAfterACrashRunsNormally)
{
    QProcess *first = startFirstCopy();
    ASSERT_NE(first, nullptr) << "the first copy did not build its window";
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    // Removing the killed copy's log means waitForLog can only succeed on the new copy's window.
    removeLog();

    QProcess *next = start();
    EXPECT_TRUE(waitForLog(next)) << "the new copy did not build its window";
    EXPECT_EQ(next->state(), QProcess::Running);
}

}  // namespace
