// A logout, a `kill` or a closed terminal ends the real window while it
// programs firmware or calibrates a simulated controller behind a hidraw
// node: the controller is left as closing the window leaves it, in its
// application with its new firmware, touch reporting on.
#include "tests/support/XServer.h"
#include "tests/update/FirmwareServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <string.h>
#include <unistd.h>

namespace {

// From the main window's top left corner: the tabs, and the buttons that
// start each activity on their page.
constexpr int kAdvancedTabX = 80, kAdvancedTabY = 10;
constexpr int kUpdateX = 157, kUpdateY = 106;
constexpr int kCalibrateX = 152, kCalibrateY = 197;

// Command bytes the controller's request log is searched for.
constexpr char kTouchEnable = 0x01;

enum class Activity { Update, Calibration };

struct SignalCase {
    const char *name;
    Activity activity;
    int signal;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

QByteArray firmwareImage()
{
    std::vector<unsigned char> firmware;
    for (int i = 0; i < 9000; ++i)
        firmware.push_back(static_cast<unsigned char>((i * 29 + i / 256) & 0xFF));
    const std::vector<unsigned char> image = imageWithTrailer(firmware);
    return QByteArray(reinterpret_cast<const char *>(image.data()), static_cast<qsizetype>(image.size()));
}

class WindowSignal : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        if (!x_.start())
            GTEST_SKIP() << "no Xvfb or xdotool, or Xvfb did not start";
        QProcess probe;
        probe.start(CTRLTOOL_USBSIM, {"--", "true"});
        if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            GTEST_SKIP() << "umockdev's testbed cannot be used here: "
                         << probe.readAllStandardError().toStdString();
        ASSERT_TRUE(server_.started()) << "the test firmware server did not start";
        server_.setReply("VERSION", R"({"ver":"1.6"})");
        const QByteArray image = firmwareImage();
        server_.setReply("FIRMWARE",
                         "{\"data\":\"" +
                             imageText(std::vector<unsigned char>(image.begin(), image.end())) + "\"}");
        writeFile("kvctrl.conf", QByteArray::fromStdString("FW_SERVER_HOST=" + server_.host() + "\n" +
                                                           "FW_SERVER_CA_FILE=" + server_.caFile() + "\n"));
        // Slow enough that the signal comes in the middle of each activity.
        writeFile("ctrlsim.conf", "SIM_PRODUCT=KVB\nSIM_ID=11112222\nSIM_FIRMWARE=1.5\n"
                                  "SIM_NEXT_FIRMWARE=1.6\nSIM_LATENCY_US=2000\n"
                                  "SIM_REQUEST_LOG=requests.log\n");
    }

    void TearDown() override
    {
        if (bench_.state() != QProcess::NotRunning) {
            bench_.kill();
            bench_.waitForFinished(5000);
        }
        for (int port = 2; port < 4; ++port) {
            const std::string lock =
                "/run/lock/ctrltool-usb-" + std::to_string(bus()) + "-" + std::to_string(port) + ".lock";
            std::remove(lock.c_str());
            std::string turnstile = lock;
            for (char &c : turnstile)
                c = c == '/' ? '_' : c;
            std::remove(("/run/lock/ctrltool-turnstile-" + turnstile + ".lock").c_str());
        }
    }

    // A bus of this test program's own, so its locks are nobody else's.
    static int bus() { return 100 + static_cast<int>((::getpid() + 200) % 800); }

    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray readFile(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString path(const QString &name) const { return QDir(dir_.path()).filePath(name); }

    // Every set-feature report the controller got so far.
    std::vector<QByteArray> requests() const
    {
        std::vector<QByteArray> lines;
        for (const QByteArray &line : readFile("requests.log").split('\n')) {
            if (!line.isEmpty())
                lines.push_back(QByteArray::fromHex(line));
        }
        return lines;
    }

    bool requested(char command, char value) const
    {
        for (const QByteArray &report : requests()) {
            if (report.size() > 2 && report[1] == command && report[2] == value)
                return true;
        }
        return false;
    }

    // The value byte of the last request with this command byte, or -1.
    int lastValueOf(char command) const
    {
        int value = -1;
        for (const QByteArray &report : requests()) {
            if (report.size() > 2 && report[1] == command)
                value = static_cast<unsigned char>(report[2]);
        }
        return value;
    }

    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 30000) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (condition())
                return true;
            QThread::msleep(50);
        }
        return condition();
    }

    // The real window under ctrltool_usbsim on this test's display; the
    // signal goes to it once the file "go" appears, and the command-line
    // program reads the controller after the window has ended.
    void startBench(int signal)
    {
        // The private X server's display with its cookie.
        QProcessEnvironment env = x_.environment();
        env.insert("WINDOW", CTRLTOOL);
        env.insert("CLI", CTRLTOOL_CLI);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_STATE_HOME", dir_.path());
        env.insert("TMPDIR", "/tmp");
        bench_.setProcessEnvironment(env);
        bench_.setWorkingDirectory(dir_.path());
        // A script's background job starts with SIGINT and SIGQUIT
        // ignored, and the window leaves them so; a desktop's does not. The
        // waits end with the bench: a test that failed before "go" must not
        // leave them behind.
        const QString script = QString("env --default-signal \"$WINDOW\" 2> window.err & window=$!\n"
                                       "gone() { kill -0 $PPID 2> /dev/null && return 1; kill $window 2> /dev/null; return 0; }\n"
                                       "until [ -e go ]; do gone && exit 1; sleep 0.02; done\n"
                                       "if grep -q loader go; then\n"
                                       "  until \"$CLI\" list 2> /dev/null | grep -q ' loader '; do\n"
                                       "    gone && exit 1; sleep 0.05; done\n"
                                       "  touch loader-seen\n"
                                       "fi\n"
                                       "kill -%1 $window; wait $window; echo $? > window.status\n"
                                       // A controller just programmed restarts.
                                       "i=0\n"
                                       "until \"$CLI\" info --json > info.json 2> info.err &&"
                                       " grep -q application info.json || [ $i -ge 100 ];"
                                       " do i=$((i+1)); sleep 0.2; done\n")
                                   .arg(QString::fromLatin1(sigabbrev_np(signal)));
        bench_.start(CTRLTOOL_USBSIM, {"--bus", QString::number(bus()), "--", "sh", "-c", script});
        ASSERT_TRUE(bench_.waitForStarted(10000));
    }

    void clickAt(const QString &window, int x, int y) const
    {
        x_.xdotool({"mousemove", "--window", window, "--sync", QString::number(x), QString::number(y),
                    "click", "1"});
    }

    bool mainWindowShown() const
    {
        return !x_.xdotool({"search", "--onlyvisible", "--name", "Korvia Controller"}).isEmpty();
    }

    // Starts the activity from the window; returns once it has been seen
    // to start, and says in "go" what the bench waits for before the signal.
    ::testing::AssertionResult begin(Activity activity, const QString &window)
    {
        x_.xdotool({"windowfocus", "--sync", window});
        switch (activity) {
        case Activity::Update:
            clickAt(window, kAdvancedTabX, kAdvancedTabY);
            // The bench sends the signal once the controller shows up in its
            // loader. The version check offers the download a moment after
            // the window first reached the controller; until then the
            // button is disabled and a click does nothing.
            writeFile("go", "loader");
            for (int i = 0; i < 120 && !QFile::exists(path("loader-seen")); ++i) {
                // A pixel aside each time: a move to where the pointer
                // already is never ends with --sync.
                clickAt(window, kUpdateX + i % 2, kUpdateY);
                QThread::msleep(500);
            }
            if (!QFile::exists(path("loader-seen")))
                return ::testing::AssertionFailure() << "the update did not start";
            return ::testing::AssertionSuccess();
        case Activity::Calibration:
            clickAt(window, kCalibrateX, kCalibrateY);
            // The calibration takes the screen; its start switches touch
            // reporting off at once, and then it waits for the user's taps.
            if (!waitFor([&] { return !mainWindowShown(); }))
                return ::testing::AssertionFailure() << "the calibration did not start";
            QThread::msleep(1000);
            break;
        }
        writeFile("go", "");
        return ::testing::AssertionSuccess();
    }

    std::string report() const
    {
        std::string commands;
        for (const QByteArray &r : requests())
            commands += r.left(3).toHex().toStdString() + " ";
        return "\nwindow: " + readFile("window.err").toStdString() + "\ninfo: " +
               (readFile("info.json") + readFile("info.err")).toStdString() + "\nrequests: " + commands;
    }

    XServer x_;
    FirmwareServer server_;
    QTemporaryDir dir_;
    QProcess bench_;
};

TEST_P(WindowSignal, EndsTheWayClosingTheWindowDoes)
{
    const SignalCase &c = GetParam();
    startBench(c.signal);
    const QString window = x_.windowNamed("Korvia Controller");
    ASSERT_FALSE(window.isEmpty()) << "the window did not come up" << report();
    ASSERT_TRUE(waitFor([&] { return !readFile("VeC.log").isEmpty(); }))
        << "the window did not find the controller" << report();
    ASSERT_TRUE(begin(c.activity, window)) << report();

    // Bounds here are generous timeouts only: a programming takes its
    // time, and the exit bound is the program's own to keep.
    ASSERT_TRUE(bench_.waitForFinished(90000)) << "the window did not end" << report();
    EXPECT_EQ(readFile("window.status"), "0\n") << "the window was ended by the signal" << report();
    const QJsonObject info = QJsonDocument::fromJson(readFile("info.json")).object();
    EXPECT_EQ(info["mode"].toString(), "application") << report();
    EXPECT_EQ(info["touch_enabled"].toBool(), true) << report();
    if (c.activity == Activity::Update) {
        EXPECT_EQ(info["firmware"].toString(), "1.6") << "the programming was cut" << report();
    }
    // The controller's log is written when the bench ends.
    if (c.activity == Activity::Calibration) {
        EXPECT_TRUE(requested(kTouchEnable, 0)) << "the calibration had not switched touch off" << report();
        EXPECT_EQ(lastValueOf(kTouchEnable), 1) << "touch reporting was not given back" << report();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Usb, WindowSignal,
    ::testing::Values(SignalCase{"UpdateSIGTERM", Activity::Update, SIGTERM},
                      SignalCase{"UpdateSIGINT", Activity::Update, SIGINT},
                      SignalCase{"UpdateSIGHUP", Activity::Update, SIGHUP},
                      SignalCase{"CalibrationSIGTERM", Activity::Calibration, SIGTERM},
                      SignalCase{"CalibrationSIGINT", Activity::Calibration, SIGINT},
                      SignalCase{"CalibrationSIGHUP", Activity::Calibration, SIGHUP}),
    [](const ::testing::TestParamInfo<SignalCase> &info) { return info.param.name; });

} // namespace
