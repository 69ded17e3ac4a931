// Either real simulated program, started as a user would start it, twice.
#include "tests/support/ProgramRun.h"
#include "tests/window/WindowExpectations.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

class ProgramRun : public ProgramRunTest {
protected:
    ProgramRun() : ProgramRunTest(CTRLTOOL_SIM_PROGRAM) {}

    void SetUp() override
    {
        ProgramRunTest::SetUp();
        if (expected().simConfigFile)
            writeWorkFile("ctrlsim.conf", expected().simConfigFile);
    }
};

TEST_F(ProgramRun, SecondCopyEndsAtOnceWithStatusZero)
{
    QProcess *first = startFirstCopy();
    ASSERT_NE(first, nullptr) << "the first copy did not recognise the controller";
    if (const char *announcement = expected().foundAnnouncement) {
        const QByteArray output = outputUntil(first, announcement);
        EXPECT_TRUE(output.contains(announcement)) << output.toStdString();
    }
    expectSecondCopyEndsAtOnce(first);
}

TEST_F(ProgramRun, ACopyStartedAfterACrashRunsNormally)
{
    QProcess *first = startFirstCopy();
    ASSERT_NE(first, nullptr) << "the first copy did not build its window";
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    removeLog();

    // Through the same wait as the first copy: another test's copy may take
    // the guard in between. A segment the crash left behind would make every
    // attempt end at once.
    QProcess *next = startFirstCopy();
    ASSERT_NE(next, nullptr) << "the new copy did not build its window";
    EXPECT_EQ(next->state(), QProcess::Running);
}

// Started from the menu, the program runs in the home folder: its log goes
// to the state folder there, and the home folder stays clean.
TEST_F(ProgramRun, AStartInTheHomeFolderWritesItsLogToTheStateFolder)
{
    setEnvironment("HOME", workPath(""));
    setEnvironment("XDG_STATE_HOME", workPath("state"));
    expectLogAt(workPath("state/ctrltool/VeC.log"));
    QProcess *first = startFirstCopy();
    ASSERT_NE(first, nullptr) << "no log in the state folder";
    EXPECT_FALSE(QFile::exists(workPath("VeC.log")));
}

} // namespace
