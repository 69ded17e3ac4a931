// Raw Graph and Graph under a real window manager: openbox on a virtual
// 1920 x 1080 X screen at scale factor 2, where the views have less room
// than their full size and the manager adds a title bar and borders. The
// whole frame stays on the screen, as the X server itself measures it.
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The X server and its window manager, started before main() builds the
// application: the platform connects to its display when it starts.
class ManagedDesktop {
public:
    ManagedDesktop()
    {
        if (!onPath("Xvfb") || !onPath("openbox") || !onPath("xprop") || !onPath("xwininfo"))
            return;
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        // The server picks a free display and names it once it takes
        // connections, so desktops of other test programs never collide.
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                         "1920x1080x24", "-nolisten", "tcp"},
                        pipeFds[0]);
        ::close(pipeFds[1]);
        std::string number;
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (server_ <= 0 || number.empty())
            return;
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        manager_ = spawn({"openbox"}, -1);
        for (int i = 0; i < 200 && !managed(); ++i)
            ::usleep(50000);
        if (!managed())
            return;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QT_SCALE_FACTOR", "2", 1);
        ready_ = true;
    }
    ~ManagedDesktop()
    {
        for (pid_t pid : {manager_, server_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    bool ready() const { return ready_; }

    // What the X server says of a window: its frame's extent on the screen.
    static QRect frameOnScreen(WId window)
    {
        const QString id = QString::number(window);
        const QString info = run({"xwininfo", "-id", id});
        auto field = [&info](const char *name) {
            const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
            return re.match(info).captured(1).toInt();
        };
        const QRegularExpressionMatch extents =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                .match(run({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}));
        if (!extents.hasMatch())
            return {};
        const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt();
        const int top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
        const int x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
        return QRect(QPoint(x - left, y - top),
                     QPoint(x + field("Width") - 1 + right, y + field("Height") - 1 + bottom));
    }

private:
    static bool onPath(const char *program)
    {
        return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
    }

    static pid_t spawn(const std::vector<std::string> &arguments, int closeInChild)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (closeInChild >= 0)
                ::close(closeInChild);
            std::vector<char *> argv;
            for (const std::string &a : arguments)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    static QString run(const QStringList &command)
    {
        QProcess p;
        p.start(command.first(), command.mid(1));
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    // openbox announces itself on the root window once it manages it.
    static bool managed()
    {
        std::FILE *out = ::popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
        if (out == nullptr)
            return false;
        char line[256] = {};
        const bool found = std::fgets(line, sizeof line, out) != nullptr &&
                           std::string(line).find("window id") != std::string::npos;
        ::pclose(out);
        return found;
    }

    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
    bool ready_ = false;
};

ManagedDesktop &desktop()
{
    static ManagedDesktop d;
    return d;
}
const bool kDesktopStarted = desktop().ready();

// Waits until the window manager has framed `window`. A manager that has
// only just started may miss a window mapped meanwhile: it is shown again.
bool framed(QWidget &window)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        for (int i = 0; i < 100; ++i) {
            if (window.windowHandle() != nullptr && window.windowHandle()->frameMargins().top() > 0)
                return true;
            QTest::qWait(25);
        }
        window.hide();
        window.show();
    }
    return false;
}

class WindowManager : public ::testing::TestWithParam<bool> {};

TEST_P(WindowManager, AViewAtScaleTwoKeepsItsFrameOnTheScreen)
{
#if defined(__SANITIZE_THREAD__)
    // Qt's X11 plugin and libxcb are not instrumented, and the detector
    // takes their own locking for races; the normal and ASan passes run this.
    GTEST_SKIP() << "a real X server's client libraries are not the program's under ThreadSanitizer";
#endif
    if (!kDesktopStarted)
        GTEST_SKIP() << "no Xvfb, openbox, xprop or xwininfo";
    resetWorld(SimConfig{});
    // The main window, framed and active, opens the view.
    QWidget opener;
    opener.setWindowTitle(QStringLiteral("opener"));
    opener.resize(309, 246);
    opener.show();
    ASSERT_TRUE(framed(opener)) << "openbox did not frame the opener";
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));

    std::unique_ptr<QDialog> view;
    if (GetParam())
        view = std::make_unique<RawGraph>();
    else
        view = std::make_unique<Graph>();
    view->show();
    ASSERT_TRUE(framed(*view)) << "openbox did not frame the view";
    QTest::qWait(200);
    const QRect frame = ManagedDesktop::frameOnScreen(view->winId());
    ASSERT_FALSE(frame.isNull()) << "no frame extents for the view";
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(frame))
        << "frame from " << frame.left() << "," << frame.top() << " to " << frame.right() << ","
        << frame.bottom() << " on a 1920 x 1080 screen";
}

INSTANTIATE_TEST_SUITE_P(Openbox, WindowManager, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "RawGraph" : "Graph");
                         });

} // namespace
