#pragma once

#include "tests/support/TestIsolation.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Runs the command-line program as a script would, in a fresh working
// directory with its own ctrlsim.conf. Every run leaves what the simulated
// controller was sent in "requests.log" (SIM_REQUEST_LOG), and keeps its
// station history in the same directory ($XDG_STATE_HOME).
class CliProgramTest : public ::testing::Test {
protected:
    struct Result {
        int status = -1;
        std::string out;
        std::string err;
    };
    using Report = std::array<std::uint8_t, 64>;

    explicit CliProgramTest(const char *program) : program_(QString::fromLocal8Bit(program)) {}

    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString workPath(const QString &name) const { return QDir(dir_.path()).filePath(name); }

    void writeWorkFile(const QString &name, const QByteArray &content) const
    {
        QFile file(workPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The simulated controller of the next runs: these KEY=VALUE lines.
    // Unless they name one, its ID is this test program's own, so its lock
    // between programs is shared with no other test running beside it.
    void describeController(const std::vector<std::string> &lines) const
    {
        QByteArray text = "SIM_REQUEST_LOG=requests.log\n";
        for (const std::string &line : lines)
            text += QByteArray::fromStdString(line) + "\n";
        writeWorkFile("ctrlsim.conf", withTestControllerId(text));
    }

    static std::string ownControllerId() { return testControllerId(); }

    std::unique_ptr<QProcess> start(const QStringList &arguments) const
    {
        QFile::remove(workPath("requests.log"));
        QFile::remove(workPath("requests.log.1"));
        // Also a run no test described a controller for.
        giveTestControllerId(dir_.path());
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", dir_.path());
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(dir_.path());
        process->start(program_, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    static Result finish(QProcess &process, int timeoutMs = 60000)
    {
        Result result;
        EXPECT_TRUE(process.waitForFinished(timeoutMs)) << "the program did not end";
        if (process.exitStatus() == QProcess::NormalExit)
            result.status = process.exitCode();
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    Result run(const QStringList &arguments, int timeoutMs = 60000) const
    {
        std::unique_ptr<QProcess> process = start(arguments);
        return finish(*process, timeoutMs);
    }

    // What the last run sent to the simulated controller, every set-feature
    // report in order; false when the run left no log at all. `log`: the
    // second of two controllers has "requests.log.1".
    bool requestsSent(std::vector<Report> &reports, const QString &log = "requests.log") const
    {
        reports.clear();
        QFile file(workPath(log));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QByteArray bytes = QByteArray::fromHex(line);
            EXPECT_EQ(bytes.size(), 64) << line.toStdString();
            Report report{};
            std::copy(bytes.begin(), bytes.begin() + std::min<qsizetype>(bytes.size(), 64),
                      report.begin());
            reports.push_back(report);
        }
        return true;
    }

    QString directory() const { return dir_.path(); }

private:
    QString program_;
    QTemporaryDir dir_;
};
