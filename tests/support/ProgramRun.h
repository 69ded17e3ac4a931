#pragma once

#include "app/SingleInstanceGuard.h"
#include "tests/support/TestIsolation.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

// Runs a real program, as a user would start it (twice), in a fresh working
// directory, with this test program's controller ID and one-copy guard. Every copy still running when the test ends is killed, and the
// single-instance guard a killed copy leaves behind is cleaned up.
class ProgramRunTest : public ::testing::Test {
protected:
    explicit ProgramRunTest(const char *program) : program_(QString::fromLatin1(program)) {}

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
        for (auto it = extraEnvironment_.begin(); it != extraEnvironment_.end(); ++it)
            env.insert(it.key(), it.value());
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir_.path());
        giveTestControllerId(dir_.path());
        p->start(program_, {});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    QString workPath(const char *name) const { return QDir(dir_.path()).filePath(name); }

    void writeWorkFile(const char *name, const QByteArray &content) const
    {
        QFile file(workPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // For the copies started from now on.
    void setEnvironment(const QString &name, const QString &value)
    {
        extraEnvironment_.insert(name, value);
    }

    // Where the copies are expected to write their start-up log.
    void expectLogAt(const QString &path) { logPath_ = path; }
    QString logPath() const { return logPath_.isEmpty() ? workPath("VeC.log") : logPath_; }

    void removeLog() { QFile::remove(logPath()); }

    // A copy writes its log during the window's construction, after it took
    // the guard (and, for a program that checks, once it recognised the
    // controller): from then on it holds it. False when the copy ended first.
    bool waitForLog(QProcess *copy)
    {
        for (int i = 0; i < 600; ++i) {
            if (QFile::exists(logPath()) && QFile(logPath()).size() > 0)
                return true;
            if (copy->waitForFinished(50))
                return false;
        }
        return false;
    }

    // What `copy` printed until `line` came, or until a few seconds passed.
    static QByteArray outputUntil(QProcess *copy, const QByteArray &line)
    {
        QByteArray output = copy->readAllStandardOutput();
        for (int i = 0; i < 50 && !output.contains(line); ++i) {
            copy->waitForReadyRead(100);
            output += copy->readAllStandardOutput();
        }
        return output;
    }

    // The guard is this test program's own, but a copy of an earlier test
    // may still be on its way out and make ours end at once. Wait for it to
    // go (a minute at most).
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

    // With `first` holding the guard, a second copy must end by itself with
    // status 0 before building a window, and leave the first one running.
    void expectSecondCopyEndsAtOnce(QProcess *first)
    {
        removeLog();
        QProcess *second = start();
        ASSERT_TRUE(second->waitForFinished(30000)) << "the second copy kept running";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_FALSE(QFile::exists(logPath())) << "the second copy built a window";
        EXPECT_EQ(first->state(), QProcess::Running) << "the first copy was disturbed";
    }

private:
    QString program_;
    QString logPath_;
    QMap<QString, QString> extraEnvironment_;
    QTemporaryDir dir_;
    std::vector<QProcess *> started_;
};
