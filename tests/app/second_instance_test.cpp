#include "app/SingleInstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// Runs the real demo program, as a user would start it twice.
namespace {

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    void TearDown() override
    {
        for (QProcess *p : started_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        // A killed copy leaves its segment behind; acquiring and releasing
        // the guard once cleans it up for whoever runs next.
        SingleInstanceGuard cleanup;
        if (cleanup.acquire())
            cleanup.release();
    }

    QProcess *start()
    {
        auto *p = new QProcess;
        started_.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir_.path());
        p->start(QString::fromLatin1(CTRLTOOL_SIM_PROGRAM), {});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // A copy writes its log during the window's construction, after it took
    // the guard: from then on it holds it. False when the copy ended first.
    bool waitForLog(QProcess *copy)
    {
        const QString log = QDir(dir_.path()).filePath("VeC.log");
        for (int i = 0; i < 600; ++i) {
            if (QFile::exists(log) && QFile(log).size() > 0)
                return true;
            if (copy->waitForFinished(50))
                return false;
        }
        return false;
    }

    // The guard is per desktop: a copy someone else runs on this machine
    // makes ours end at once. Wait for it to go (a minute at most).
    QProcess *startFirstCopy()
    {
        for (int attempt = 0; attempt < 60; ++attempt) {
            QProcess *copy = start();
            if (waitForLog(copy))
                return copy;
            if (copy->state() != QProcess::NotRunning)
                return nullptr;
            QThread::msleep(1000);
        }
        return nullptr;
    }

    void removeLog() { QFile::remove(QDir(dir_.path()).filePath("VeC.log")); }

    QTemporaryDir dir_;
    std::vector<QProcess *> started_;
};

TEST_F(ProgramRun, SecondCopyEndsAtOnceWithStatusZero)
{
    QProcess *first = startFirstCopy();
    ASSERT_NE(first, nullptr) << "the first copy did not build its window";
    removeLog();

    QProcess *second = start();
    ASSERT_TRUE(second->waitForFinished(30000)) << "the second copy kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(QDir(dir_.path()).filePath("VeC.log")))
        << "the second copy built a window";
    EXPECT_EQ(first->state(), QProcess::Running) << "the first copy was disturbed";
}

TEST_F(ProgramRun, ACopyStartedAfterACrashRunsNormally)
{
    QProcess *first = startFirstCopy();
    ASSERT_NE(first, nullptr) << "the first copy did not build its window";
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    removeLog();

    QProcess *next = start();
    EXPECT_TRUE(waitForLog(next)) << "the new copy did not build its window";
    EXPECT_EQ(next->state(), QProcess::Running);
}

}  // namespace
