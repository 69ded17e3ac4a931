// The one-copy guard: one window per desktop session, whoever else uses the
// machine, and a second start that brings the first forward.
#include "app/SessionDisplay.h"
#include "app/SingleInstanceGuard.h"
#include "tests/support/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

// A plain connection to a local socket, as any process of this user can
// make one; -1 when it was refused (EAGAIN: the holder's queue is full).
int connectedTo(const QString &socketPath, bool nonBlocking = false)
{
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

QByteArray fallbackFolder()
{
    return "/tmp/ctrltool-" + QByteArray::number(::geteuid());
}

struct FolderCase {
    const char *name;
    int mode;            // of the runtime folder; 0: XDG_RUNTIME_DIR not set
    bool ownedByNobody;  // the runtime folder belongs to another user
    bool expectRuntime;  // the guard lives there, not in the fallback
};

void PrintTo(const FolderCase &c, std::ostream *os) { *os << c.name; }

class GuardFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(GuardFolder, TakesTheRuntimeFolderOnlyWhenItIsThisUsersAlone)
{
    const FolderCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString runtime = dir.filePath("runtime");
    ASSERT_TRUE(QDir().mkdir(runtime));
    ASSERT_EQ(::chmod(runtime.toLocal8Bit().constData(), mode_t(c.mode ? c.mode : 0700)), 0);
    if (c.ownedByNobody) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "giving a folder to another user needs root";
        const passwd *nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(runtime.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ScopedEnvironment environment("XDG_RUNTIME_DIR",
                                  c.mode ? runtime.toLocal8Bit() : QByteArray());

    QString problem;
    const QString folder = guardFolder(&problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(folder.toStdString(),
              c.expectRuntime ? runtime.toStdString() : fallbackFolder().toStdString());
    if (!c.expectRuntime) {
        struct stat info {};
        ASSERT_EQ(::lstat(fallbackFolder().constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, GuardFolder,
    ::testing::Values(FolderCase{"private", 0700, false, true},
                      FolderCase{"unset", 0, false, false},
                      FolderCase{"others_may_enter", 0755, false, false},
                      FolderCase{"group_may_write", 0770, false, false},
                      FolderCase{"another_users", 0700, true, false}),
    [](const ::testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });

struct DisplayCase {
    const char *given;
    const char *named;
};

class X11DisplayName : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(X11DisplayName, NamesOneServerOneWay)
{
    EXPECT_EQ(normalisedX11Display(QString::fromLatin1(GetParam().given)).toStdString(),
              GetParam().named);
}

INSTANTIATE_TEST_SUITE_P(
    Session, X11DisplayName,
    ::testing::Values(DisplayCase{":84", ":84"}, DisplayCase{":84.0", ":84"},
                      DisplayCase{":84.1", ":84"}, DisplayCase{":084", ":84"},
                      DisplayCase{"unix:84.0", ":84"}, DisplayCase{"unix/:84", ":84"},
                      // ssh -X forwards through localhost:N, another server
                      // than a local :N.
                      DisplayCase{"localhost:10.0", "localhost:10"},
                      DisplayCase{"127.0.0.1:10", "localhost:10"},
                      DisplayCase{"tcp/localhost:10", "localhost:10"},
                      DisplayCase{"[::1]:10.0", "localhost:10"},
                      DisplayCase{"Bench-PC:0.0", "bench-pc:0"},
                      DisplayCase{"wayland-0", "wayland-0"}));

struct PlatformCase {
    const char *name;
    const char *platform, *x11, *wayland;
    const char *tag;
};

void PrintTo(const PlatformCase &c, std::ostream *os) { *os << c.name; }

class DisplayTag : public ::testing::TestWithParam<PlatformCase> {};

// Under a compositor both variables are set; the window is where its plugin
// puts it, and the guard goes with it.
TEST_P(DisplayTag, FollowsTheDisplayThePluginShowsOn)
{
    const PlatformCase &c = GetParam();
    EXPECT_EQ(sessionDisplayTag(QString::fromLatin1(c.platform), QString::fromLatin1(c.x11),
                                QString::fromLatin1(c.wayland), QStringLiteral("/run/user/1000"))
                  .toStdString(),
              c.tag);
}

INSTANTIATE_TEST_SUITE_P(
    Session, DisplayTag,
    ::testing::Values(PlatformCase{"x_under_compositor", "xcb", ":1.0", "wayland-1", ":1"},
                      PlatformCase{"wayland_under_compositor", "wayland", ":1", "wayland-1", "wayland-1"},
                      PlatformCase{"wayland_default_socket", "wayland", "", "", "wayland-0"},
                      PlatformCase{"wayland_socket_as_path", "wayland-egl", "",
                                   "/run/user/1000/wayland-1", "wayland-1"},
                      PlatformCase{"wayland_socket_elsewhere", "wayland", "", "/tmp/w/wayland-1",
                                   "_tmp_w_wayland-1"},
                      PlatformCase{"other_plugin_x_first", "offscreen", ":5.0", "wayland-1", ":5"},
                      PlatformCase{"other_plugin_only_wayland", "offscreen", "", "wayland-1", "wayland-1"},
                      PlatformCase{"no_display", "offscreen", "", "", "nodisplay"}),
    [](const ::testing::TestParamInfo<PlatformCase> &info) { return std::string(info.param.name); });

// A private runtime folder for this process and the programs it starts.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        runtime_ = dir_.filePath("runtime");
        ASSERT_TRUE(QDir().mkdir(runtime_));
        ASSERT_EQ(::chmod(runtime_.toLocal8Bit().constData(), 0700), 0);
        environment_ =
            std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", runtime_.toLocal8Bit());
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", QByteArray(":61"));
        wayland_ = std::make_unique<ScopedEnvironment>("WAYLAND_DISPLAY", QByteArray());
    }

    // In the shared temporary folder, not this test program's private one:
    // a copy run as another user works in it too.
    QTemporaryDir dir_{QStringLiteral("/tmp/ctrltool-session-XXXXXX")};
    QString runtime_;
    std::unique_ptr<ScopedEnvironment> environment_, display_, wayland_;
};

struct ExclusionCase {
    const char *name;
    const char *firstName, *firstDisplay;
    const char *secondName, *secondDisplay;
    bool excluded;
};

void PrintTo(const ExclusionCase &c, std::ostream *os) { *os << c.name; }

class GuardExclusion : public SessionTest, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(GuardExclusion, OneHolderPerNameAndDisplay)
{
    const ExclusionCase &c = GetParam();
    SingleInstanceGuard first{QString::fromLatin1(c.firstName)};
    {
        ScopedEnvironment display("DISPLAY", c.firstDisplay);
        ASSERT_TRUE(first.acquire());
    }
    SingleInstanceGuard second{QString::fromLatin1(c.secondName)};
    ScopedEnvironment display("DISPLAY", c.secondDisplay);
    EXPECT_EQ(second.acquire(), !c.excluded);
    // The first holder letting go admits the next one; a second that got
    // its own guard still holds it.
    first.release();
    SingleInstanceGuard third{QString::fromLatin1(c.secondName)};
    EXPECT_EQ(third.acquire(), c.excluded);
}

INSTANTIATE_TEST_SUITE_P(
    Session, GuardExclusion,
    ::testing::Values(
        ExclusionCase{"same_program_same_display", "ctrltool", ":61", "ctrltool", ":61", true},
        ExclusionCase{"same_program_other_display", "ctrltool", ":61", "ctrltool", ":62", false},
        ExclusionCase{"simulated_beside_real", "ctrltool", ":61", "ctrltool_sim", ":61", false},
        ExclusionCase{"screen_number_dropped", "ctrltool", ":61.0", "ctrltool", ":61", true},
        ExclusionCase{"unix_socket_is_local", "ctrltool", "unix:61.1", "ctrltool", ":61", true},
        ExclusionCase{"ssh_forwarding_apart", "ctrltool", "localhost:61.0", "ctrltool", ":61", false}),
    [](const ::testing::TestParamInfo<ExclusionCase> &info) { return std::string(info.param.name); });

// What the holder heard and answered, the second start's view of it.
TEST_F(SessionTest, TheHolderHearsASecondStartAndItsDevice)
{
    SingleInstanceGuard holder{QStringLiteral("ctrltool")};
    ASSERT_TRUE(holder.acquire());
    std::vector<QString> heard;
    ASSERT_TRUE(holder.listen([&heard](const QString &device) {
        heard.push_back(device);
        return QByteArrayLiteral("active");
    }));
    QFileInfo socket(holder.socketPath());
    EXPECT_EQ(socket.ownerId(), ::geteuid());

    for (const QString &device : {QString(), QStringLiteral("12345679")}) {
        std::atomic<bool> done{false};
        QByteArray answer;
        std::thread second([&] {
            SingleInstanceGuard guard{QStringLiteral("ctrltool")};
            if (!guard.acquire())
                answer = guard.askHolderToComeForward(device);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        second.join();
        EXPECT_EQ(answer, "active");
    }
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], QString());
    EXPECT_EQ(heard[1], QStringLiteral("12345679"));
}

// A socket planted by someone else is never asked: it could answer for a
// window that is not ours. Nor does a second start hang on a holder that
// never answers.
TEST_F(SessionTest, ASecondStartGivesUpOnAHolderThatDoesNotListen)
{
    SingleInstanceGuard holder{QStringLiteral("ctrltool")};
    ASSERT_TRUE(holder.acquire());  // holds the lock, never listens
    SingleInstanceGuard second{QStringLiteral("ctrltool")};
    ASSERT_FALSE(second.acquire());
    EXPECT_TRUE(second.askHolderToComeForward(QString(), 500).isEmpty());
}

// A connection to the holder's socket that is not a second start: one that
// sends nothing, and one that sends a line without end. The holder ends
// both, and still answers the next start.
struct StrayCase {
    const char *name;
    qint64 bytes;  // sent without a line end
};

void PrintTo(const StrayCase &c, std::ostream *os) { *os << c.name; }

class StrayConnection : public SessionTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayConnection, IsEndedByTheHolder)
{
    SingleInstanceGuard holder{QStringLiteral("ctrltool")};
    ASSERT_TRUE(holder.acquire());
    ASSERT_TRUE(holder.listen([](const QString &) { return QByteArrayLiteral("active"); }));

    const qint64 total = GetParam().bytes;
    const int fd = connectedTo(holder.socketPath());
    ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    qint64 sent = 0;
    bool ended = false;
    std::thread stray([&] {
        const std::vector<char> chunk(65536, 'x');
        while (sent < total) {
            const ssize_t n = ::send(fd, chunk.data(), size_t(std::min<qint64>(qint64(chunk.size()), total - sent)),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        // Nothing more is sent; the holder's end shows as the end of input.
        pollfd wait{fd, POLLIN, 0};
        char byte = 0;
        ended = sent < total || (::poll(&wait, 1, 60000) == 1 && ::recv(fd, &byte, 1, 0) <= 0);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    stray.join();
    ::close(fd);
    EXPECT_TRUE(ended) << "the holder kept the connection after " << sent << " bytes";
    EXPECT_LT(sent, total > 0 ? total : 1) << "the holder took the whole line";

    std::atomic<bool> asked{false};
    QByteArray answer;
    std::thread second([&] {
        SingleInstanceGuard guard{QStringLiteral("ctrltool")};
        if (!guard.acquire())
            answer = guard.askHolderToComeForward(QString());
        asked = true;
    });
    while (!asked)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    second.join();
    EXPECT_EQ(answer, "active");
}

INSTANTIATE_TEST_SUITE_P(Session, StrayConnection,
                         ::testing::Values(StrayCase{"sends_nothing", 0},
                                           StrayCase{"line_without_end", qint64(64) << 20}),
                         [](const ::testing::TestParamInfo<StrayCase> &info) {
                             return std::string(info.param.name);
                         });

// The real programs, started as a user would in a session of their own.
class ProgramSession : public SessionTest {
protected:
    void TearDown() override
    {
        for (QProcess *p : started_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    // `user` empty: this user; else the copy runs as that user. setpriv
    // (not runuser, which stays as the program's parent) becomes the
    // program, so ending the process this test started ends the copy.
    QProcess *start(const char *program, const QMap<QString, QString> &environment,
                    const QString &user = QString())
    {
        auto *p = new QProcess;
        started_.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir_.path());
        if (user.isEmpty()) {
            p->start(QString::fromLatin1(program), {});
        } else {
            const passwd *account = ::getpwnam(user.toLocal8Bit().constData());
            EXPECT_NE(account, nullptr) << user.toStdString();
            if (account == nullptr)
                return p;
            QStringList arguments{"--reuid=" + QString::number(account->pw_uid),
                                  "--regid=" + QString::number(account->pw_gid),
                                  "--init-groups", "--", "env"};
            if (!environment.contains("XDG_RUNTIME_DIR"))
                arguments << "-u" << "XDG_RUNTIME_DIR";
            arguments << "HOME=" + QString::fromLocal8Bit(account->pw_dir) << "USER=" + user
                      << "LOGNAME=" + user;
            for (auto it = environment.begin(); it != environment.end(); ++it)
                arguments << it.key() + '=' + it.value();
            arguments << "QT_QPA_PLATFORM=offscreen" << "TMPDIR=/tmp" << QString::fromLatin1(program);
            p->start("setpriv", arguments);
        }
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // A copy listens on its socket once its window is built: from then on
    // it holds the guard. False when the copy ended first.
    static bool waitForListening(QProcess *copy, const QString &socket)
    {
        for (int i = 0; i < 600; ++i) {
            if (QFileInfo(socket).exists())
                return true;
            if (copy->waitForFinished(50))
                return false;
        }
        return false;
    }

    QString socketIn(const QString &folder, const char *name, const char *display) const
    {
        return QDir(folder).filePath(QStringLiteral("%1-%2.socket").arg(name, display));
    }

    QMap<QString, QString> session(const char *display) const
    {
        return {{"XDG_RUNTIME_DIR", runtime_}, {"DISPLAY", display}};
    }

    std::vector<QProcess *> started_;
};

TEST_F(ProgramSession, ASecondStartBringsTheFirstForwardAndEndsWithStatusZero)
{
    QProcess *first = start(CTRLTOOL_SIM_PROGRAM, session(":61"));
    ASSERT_TRUE(waitForListening(first, socketIn(runtime_, "ctrltool_sim", ":61")));

    QProcess *second = start(CTRLTOOL_SIM_PROGRAM, session(":61"));
    ASSERT_TRUE(second->waitForFinished(15000)) << "the second copy kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // What the second start heard, asked the same way: the first copy's
    // window is the active one.
    SingleInstanceGuard asking{QStringLiteral("ctrltool_sim")};
    ASSERT_FALSE(asking.acquire());
    EXPECT_EQ(asking.askHolderToComeForward(QString()), "active");
}

TEST_F(ProgramSession, TheLegacyWindowAndTheMainWindowExcludeEachOther)
{
    QProcess *first = start(CTRLTOOL_SIM_PROGRAM, session(":61"));
    ASSERT_TRUE(waitForListening(first, socketIn(runtime_, "ctrltool_sim", ":61")));
    QProcess *legacy = start(CTRLTOOL_LEGACY_SIM_PROGRAM, session(":61"));
    ASSERT_TRUE(legacy->waitForFinished(15000)) << "the legacy copy kept running";
    EXPECT_EQ(legacy->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ProgramSession, AnotherDisplayRunsItsOwnCopy)
{
    QProcess *first = start(CTRLTOOL_SIM_PROGRAM, session(":61"));
    ASSERT_TRUE(waitForListening(first, socketIn(runtime_, "ctrltool_sim", ":61")));
    QProcess *other = start(CTRLTOOL_SIM_PROGRAM, session(":62"));
    EXPECT_TRUE(waitForListening(other, socketIn(runtime_, "ctrltool_sim", ":62")))
        << "the copy on the other display did not start its window";
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Another process of this user opens more connections than the window has
// descriptors and sends nothing. The window must go on listening: a start
// meanwhile, and one after, still reaches it.
TEST_F(ProgramSession, AFloodOfIdleConnectionsLeavesTheWindowReachable)
{
    constexpr rlim_t kWindowDescriptors = 1024;
    constexpr int kFlood = 1100;
    rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < rlim_t(kFlood) + 200)
        GTEST_SKIP() << "this test needs " << kFlood + 200 << " descriptors of its own";
    // The window gets the usual desktop limit; this test keeps its own.
    rlimit window = own;
    window.rlim_cur = kWindowDescriptors;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &window), 0);
    QProcess *first = start(CTRLTOOL_SIM_PROGRAM, session(":61"));
    rlimit flooding = own;
    flooding.rlim_cur = std::max<rlim_t>(own.rlim_cur, rlim_t(kFlood) + 200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &flooding), 0);
    const QString socket = socketIn(runtime_, "ctrltool_sim", ":61");
    ASSERT_TRUE(waitForListening(first, socket));

    std::vector<int> flood;
    QElapsedTimer spent;
    spent.start();
    while (int(flood.size()) < kFlood && spent.elapsed() < 60000) {
        const int fd = connectedTo(socket, true);
        if (fd >= 0) {
            flood.push_back(fd);
        } else if (errno == EAGAIN) {
            QThread::msleep(2);  // the window takes them one by one
        } else {
            break;  // the window stopped listening
        }
    }
    EXPECT_EQ(int(flood.size()), kFlood) << "connecting failed: " << std::strerror(errno);

    QProcess *during = start(CTRLTOOL_SIM_PROGRAM, session(":61"));
    ASSERT_TRUE(during->waitForFinished(15000)) << "a start during the flood kept running";
    EXPECT_EQ(during->exitCode(), 0);
    SingleInstanceGuard asking{QStringLiteral("ctrltool_sim")};
    ASSERT_FALSE(asking.acquire());
    EXPECT_FALSE(asking.askHolderToComeForward(QString(), 10000).isEmpty())
        << "the window did not answer while the idle connections were open";

    for (int fd : flood)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &own);
    EXPECT_FALSE(asking.askHolderToComeForward(QString(), 10000).isEmpty())
        << "the window did not answer after the idle connections closed";
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ProgramSession, TheSimulatedProgramRunsBesideTheRealOne)
{
    QProcess *real = start(CTRLTOOL_PROGRAM, session(":61"));
    ASSERT_TRUE(waitForListening(real, socketIn(runtime_, "ctrltool", ":61")));
    QProcess *demo = start(CTRLTOOL_SIM_PROGRAM, session(":61"));
    EXPECT_TRUE(waitForListening(demo, socketIn(runtime_, "ctrltool_sim", ":61")));
    EXPECT_EQ(real->state(), QProcess::Running);
}

// Another account on the same display and machine, with a runtime folder of
// its own, and once without one (its fallback folder in /tmp).
TEST_F(ProgramSession, AnotherUserRunsItsOwnCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a copy as another user needs root";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The other user's copy works in the same folder (its log, its
    // settings) and keeps its guard in a runtime folder of its own.
    ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0777), 0);
    const QString otherRuntime = dir_.filePath("runtime-nobody");
    ASSERT_TRUE(QDir().mkdir(otherRuntime));
    ASSERT_EQ(::chmod(otherRuntime.toLocal8Bit().constData(), 0700), 0);
    ASSERT_EQ(::chown(otherRuntime.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid), 0);

    QProcess *mine = start(CTRLTOOL_SIM_PROGRAM, session(":61"));
    ASSERT_TRUE(waitForListening(mine, socketIn(runtime_, "ctrltool_sim", ":61")));

    QProcess *theirs = start(CTRLTOOL_SIM_PROGRAM,
                             {{"XDG_RUNTIME_DIR", otherRuntime}, {"DISPLAY", ":61"}},
                             QStringLiteral("nobody"));
    const QString theirSocket = socketIn(otherRuntime, "ctrltool_sim", ":61");
    ASSERT_TRUE(waitForListening(theirs, theirSocket))
        << "the other user's copy did not start its window: "
        << theirs->readAllStandardError().toStdString();
    EXPECT_EQ(QFileInfo(theirSocket).ownerId(), nobody->pw_uid);

    const QString fallback = QStringLiteral("/tmp/ctrltool-%1").arg(nobody->pw_uid);
    const QString display = QStringLiteral(":61-%1").arg(QCoreApplication::applicationPid());
    QProcess *noRuntime =
        start(CTRLTOOL_SIM_PROGRAM, {{"DISPLAY", display}}, QStringLiteral("nobody"));
    const QString fallbackSocket =
        QDir(fallback).filePath(QStringLiteral("ctrltool_sim-%1.socket").arg(display));
    EXPECT_TRUE(waitForListening(noRuntime, fallbackSocket))
        << "without a runtime folder the other user's copy did not start its window: "
        << noRuntime->readAllStandardError().toStdString();
    EXPECT_EQ(mine->state(), QProcess::Running);
}

// Tests that need a real window system (focus, two displays) run a virtual
// X server of their own, and skip where Xvfb or xdotool is missing.
class XSession : public ProgramSession {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // A real X server, its focus and a window program instrumented for
        // ThreadSanitizer race on start-up times that are not the program's
        // own; the normal and ASan passes run these.
        GTEST_SKIP() << "window-system timing is not the program's under ThreadSanitizer";
#endif
        ProgramSession::SetUp();
    }

    QMap<QString, QString> onX(const XServer &x) const
    {
        return {{"XDG_RUNTIME_DIR", runtime_},
                {"DISPLAY", x.display()},
                {"XAUTHORITY", x.environment().value("XAUTHORITY")},
                {"QT_QPA_PLATFORM", "xcb"}};
    }
};

// The window a second start brings forward takes the focus back from the
// window that had it, as the window system sees it.
TEST_F(XSession, ASecondStartTakesTheFocusBack)
{
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "no Xvfb or xdotool";
    const QByteArray tag = x.display().toLocal8Bit();
    QProcess *first = start(CTRLTOOL_SIM_PROGRAM, onX(x));
    ASSERT_TRUE(waitForListening(first, socketIn(runtime_, "ctrltool_sim", tag.constData())));
    // Another window (the real program's, with a guard of its own) on top,
    // with the focus.
    QProcess *other = start(CTRLTOOL_PROGRAM, onX(x));
    ASSERT_TRUE(waitForListening(other, socketIn(runtime_, "ctrltool", tag.constData())));
    const QString firstWindow = x.windowOf(first);
    const QString otherWindow = x.windowOf(other);
    ASSERT_FALSE(firstWindow.isEmpty());
    ASSERT_FALSE(otherWindow.isEmpty());
    x.xdotool({"windowraise", otherWindow});
    x.xdotool({"windowfocus", "--sync", otherWindow});
    ASSERT_EQ(x.xdotool({"getwindowfocus"}).toStdString(), otherWindow.toStdString())
        << "first window " << firstWindow.toStdString();

    QProcess *second = start(CTRLTOOL_SIM_PROGRAM, onX(x));
    ASSERT_TRUE(second->waitForFinished(15000)) << "the second copy kept running";
    EXPECT_EQ(second->exitCode(), 0);
    // The running copy hears the second start on its socket and asks the
    // window system for the focus: a slow, instrumented build may take a few
    // seconds over it, so the wait ends as soon as the focus moves.
    QString focus;
    for (int i = 0; i < 300 && focus != firstWindow; ++i) {
        focus = x.xdotool({"getwindowfocus"});
        QThread::msleep(50);
    }
    EXPECT_EQ(focus.toStdString(), firstWindow.toStdString())
        << "the first window did not take the focus";
}

TEST_F(XSession, TwoDisplaysRunACopyEach)
{
    XServer left, right;
    if (!left.start() || !right.start())
        GTEST_SKIP() << "no Xvfb or xdotool";
    QProcess *onLeft = start(CTRLTOOL_SIM_PROGRAM, onX(left));
    ASSERT_TRUE(waitForListening(
        onLeft, socketIn(runtime_, "ctrltool_sim", left.display().toLocal8Bit().constData())));
    QProcess *onRight = start(CTRLTOOL_SIM_PROGRAM, onX(right));
    EXPECT_TRUE(waitForListening(
        onRight, socketIn(runtime_, "ctrltool_sim", right.display().toLocal8Bit().constData())))
        << "the copy on the second display did not start its window";
    EXPECT_FALSE(right.windowOf(onRight).isEmpty());
    EXPECT_EQ(onLeft->state(), QProcess::Running);
}

} // namespace
