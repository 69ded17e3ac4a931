// The real window and the real ctrltool_cli on one simulated controller
// behind a hidraw node, the window driven through a private X server as a
// user would drive it: what one program sets, the other's write leaves be.
#include "tests/support/XServer.h"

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

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

// Where the widgets of the Advanced tab sit, from the window's top left
// corner: the page starts below the tab bar, the foil size group is the
// third on it.
constexpr int kAdvancedTabX = 80, kAdvancedTabY = 10;
constexpr int kFoilSizeX = 74, kFoilSizeY = 166;
constexpr int kSizeSetX = 259, kSizeSetY = 165;

class UsbWindowSharing : public ::testing::Test {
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
        writeFile("ctrlsim.conf", "SIM_PRODUCT=KVB\nSIM_ID=11112222\n");
    }

    void TearDown() override
    {
        // What the window showed just before Save outlives the test's folder
        // when the test failed: a click that missed is seen at a glance.
        if (HasFailure() && QFile::exists(path("before-save.png"))) {
            const QString kept = QDir::current().absoluteFilePath("usb_window_sharing_before_save.png");
            QFile::remove(kept);
            if (QFile::copy(path("before-save.png"), kept))
                std::fprintf(stderr, "the window before Save: %s\n", kept.toLocal8Bit().constData());
        }
        if (bench_.state() != QProcess::NotRunning) {
            bench_.kill();
            bench_.waitForFinished(5000);
        }
        // The programs leave the port's lock files behind, as on a real
        // machine; this test's bus is its own and they go with it.
        const std::string lock = portLock();
        std::remove(lock.c_str());
        std::string turnstile = lock;
        for (char &c : turnstile)
            c = c == '/' ? '_' : c;
        std::remove(("/run/lock/ctrltool-turnstile-" + turnstile + ".lock").c_str());
    }

    // A bus of this test program's own, so its locks are nobody else's.
    static int bus() { return 100 + static_cast<int>((::getpid() + 400) % 800); }
    static std::string portLock()
    {
        return "/run/lock/ctrltool-usb-" + std::to_string(bus()) + "-2.lock";
    }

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

    // Runs `script` under ctrltool_usbsim on this test's X display: "$WINDOW"
    // is the real window program, "$CLI" the real command-line program.
    void startBench(const QString &script)
    {
        QProcessEnvironment env = x_.environment();
        env.insert("WINDOW", CTRLTOOL);
        env.insert("CLI", CTRLTOOL_CLI);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_STATE_HOME", dir_.path());
        // The testbed lives in the temporary folder: the shared one, not
        // this test program's private one.
        env.insert("TMPDIR", "/tmp");
        bench_.setProcessEnvironment(env);
        bench_.setWorkingDirectory(dir_.path());
        bench_.start(CTRLTOOL_USBSIM, {"--bus", QString::number(bus()), "--", "sh", "-c", script});
        ASSERT_TRUE(bench_.waitForStarted(10000));
    }

    // Moves the pointer to (x, y) of `window` and clicks there.
    void clickAt(const QString &window, int x, int y) const
    {
        x_.xdotool({"mousemove", "--window", window, "--sync", QString::number(x), QString::number(y),
                    "click", "1"});
    }

    QString report() const
    {
        return QString("\nwindow: %1\nset filter: %2\ninfo: %3")
            .arg(QString::fromLocal8Bit(readFile("window.err")), QString::fromLocal8Bit(readFile("set.out")),
                 QString::fromLocal8Bit(readFile("info.json") + readFile("info.err")));
    }

    XServer x_;
    QTemporaryDir dir_;
    QProcess bench_;
};

// The user edits the foil size; before Save, another program sets the
// noise filter. The window's Save sends the whole settings block, which
// carries the filter too: sent from what the window read before, it would
// put the old filter back.
TEST_F(UsbWindowSharing, TheWindowsSaveKeepsTheFilterAnotherProgramSetMeanwhile)
{
    // The window's status poll comes each second; the other program's
    // write and the click on Save follow each other at once, so the window
    // has no fresh status between them to hide a stale write.
    // The wait ends with the bench: a test that failed before "go" must
    // not leave it behind.
    startBench("\"$WINDOW\" 2> window.err & window=$!\n"
               "until [ -e go ]; do kill -0 $PPID 2> /dev/null || { kill $window; exit 1; }; sleep 0.02; done\n"
               "\"$CLI\" set filter 2 > set.out 2>&1 && xdotool click 1\n"
               "i=0\n"
               "until \"$CLI\" info --json > info.json 2> info.err && grep -q '\"foil_size\":120' info.json ||"
               " [ $i -ge 50 ]; do i=$((i+1)); sleep 0.1; done\n"
               "kill $window; wait $window\n");
    const QString window = x_.windowNamed("Korvia Controller");
    ASSERT_FALSE(window.isEmpty()) << "the window did not come up" << report().toStdString();
    // The window writes its start-up log when it first reaches the
    // controller; the page shows that status a moment later.
    for (int i = 0; i < 200 && readFile("VeC.log").isEmpty(); ++i)
        QThread::msleep(50);
    ASSERT_FALSE(readFile("VeC.log").isEmpty()) << "the window did not find the controller" << report().toStdString();

    x_.xdotool({"windowfocus", "--sync", window});
    clickAt(window, kAdvancedTabX, kAdvancedTabY);
    clickAt(window, kSizeSetX, kSizeSetY);
    clickAt(window, kFoilSizeX, kFoilSizeY);
    x_.xdotool({"key", "ctrl+a"});
    x_.xdotool({"type", "120"});
    // The pointer waits on Save; the bench clicks it.
    x_.xdotool({"mousemove", "--window", window, "--sync", QString::number(kSizeSetX),
                QString::number(kSizeSetY)});
    x_.screenshot(path("before-save.png"));
    writeFile("go", "");

    ASSERT_TRUE(bench_.waitForFinished(20000)) << "the bench did not end" << report().toStdString();
    const QJsonObject info = QJsonDocument::fromJson(readFile("info.json")).object();
    EXPECT_EQ(info["foil_size"].toInt(), 120) << "the window's Save did not reach the controller" << report().toStdString();
    EXPECT_EQ(info["filter"].toInt(), 2) << "the window's Save put the old filter back" << report().toStdString();
}

}  // namespace
