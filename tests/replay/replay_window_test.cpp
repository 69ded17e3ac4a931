// The real window programs, built for hidapi, replaying what their
// simulated twins recorded: the start-up log ("VeC.log", the electrode
// counts and both frames) is what the user's controller showed.
#include "app/SingleInstanceGuard.h"
#include "tests/support/TestIsolation.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

QString recording(const std::string &name)
{
    return QString::fromStdString(std::string(RECORDINGS_DIR) + "/" + name);
}

bool remakingRecordings()
{
    const char *flag = std::getenv("CTRL_RECORD_REPLAYS");
    return flag != nullptr && std::string(flag) == "1";
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct WindowCase {
    const char *name;  // <name>.rec and the log it showed, <name>.VeC.log
    const char *simulated;
    const char *real;
    const char *product;  // the smallest the program serves
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class WindowReplay : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    void TearDown() override
    {
        // A killed copy leaves its guard behind; taking and releasing it once
        // cleans it up for whoever runs next.
        SingleInstanceGuard cleanup;
        if (cleanup.acquire())
            cleanup.release();
    }

    QString logPath() const { return QDir(dir_.path()).filePath("VeC.log"); }

    // Runs `program` until its start-up log is written, then ends it; the
    // log's text, or empty when the program never wrote one. The guard is
    // per desktop: while another copy (another test) runs, ours ends at once
    // and is started again.
    QByteArray startUpLog(const char *program, const QStringList &arguments)
    {
        for (int attempt = 0; attempt < 60; ++attempt) {
            QFile::remove(logPath());
            QProcess copy;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            copy.setProcessEnvironment(env);
            copy.setWorkingDirectory(dir_.path());
            copy.start(QString::fromLocal8Bit(program), arguments);
            EXPECT_TRUE(copy.waitForStarted(10000));
            bool written = false;
            for (int i = 0; i < 600 && !written; ++i) {
                written = QFile::exists(logPath()) && QFile(logPath()).size() > 0;
                if (!written && copy.waitForFinished(50))
                    break;
            }
            // The log is written in one go during the window's construction.
            QThread::msleep(200);
            if (copy.state() != QProcess::NotRunning) {
                copy.kill();
                copy.waitForFinished(5000);
            }
            if (written)
                return readFile(logPath());
            stderrOf_ = copy.readAllStandardError().toStdString();
            if (copy.exitCode() != 0)
                return {};
            QThread::msleep(1000);
        }
        return {};
    }

    QTemporaryDir dir_;
    std::string stderrOf_;
};

TEST_P(WindowReplay, TheRealProgramShowsWhatTheRecordedControllerSent)
{
    const WindowCase &c = GetParam();
    const QString file = recording(std::string(c.name) + ".rec");
    const QString shown = recording(std::string(c.name) + ".VeC.log");
    if (remakingRecordings()) {
        QFile conf(QDir(dir_.path()).filePath("ctrlsim.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(withTestControllerId(QByteArray("SIM_PRODUCT=") + c.product + "\n"));
        conf.close();
        const QByteArray log = startUpLog(c.simulated, {"--record", file});
        ASSERT_FALSE(log.isEmpty()) << stderrOf_;
        QFile out(shown);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(log);
        QFile::remove(conf.fileName());
    }
    const QByteArray expected = readFile(shown);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(startUpLog(c.real, {"--replay", file}).toStdString(), expected.toStdString()) << stderrOf_;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WindowReplay,
    ::testing::Values(WindowCase{"window_start_main", CTRLTOOL_SIM, CTRLTOOL, "KVM"},
                      // The older program knows one product only.
                      WindowCase{"window_start_legacy", CTRLTOOL_LEGACY_SIM, CTRLTOOL_LEGACY, "KVB"}),
    [](const ::testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name).substr(13); });

} // namespace
