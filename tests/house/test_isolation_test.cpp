// What keeps test programs that run side by side apart: their simulated
// controllers' IDs, the ctrlsim.conf files they hand to the programs they
// start, and their private X servers.
#include "sim/SimConfig.h"
#include "tests/support/TestIsolation.h"
#include "tests/support/XServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

TEST(TestControllerIds, AreThisProcesssOwnAndNeverTheDemoDefault)
{
    EXPECT_EQ(SimConfig{}.id, testControllerId(0)) << "the in-process simulator takes the first";
    std::set<std::string> ids;
    const std::string first = testControllerId(0);
    for (int k = 0; k < kOwnControllerIds; ++k) {
        const std::string id = testControllerId(k);
        ids.insert(id);
        // Only the last two digits move: k never carries into the digits
        // of the process ID, where another process's IDs start.
        ASSERT_EQ(id.size(), first.size()) << id;
        EXPECT_EQ(id.substr(0, id.size() - 2), first.substr(0, first.size() - 2)) << id;
        EXPECT_NE(id, kSimFactoryId);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kOwnControllerIds));
}

struct ConfCase {
    const char *name;
    QByteArray text;
    QByteArray expected;  // "{ID}" stands for this program's first ID
};

void PrintTo(const ConfCase &c, std::ostream *os) { *os << c.name; }

class ChildConf : public ::testing::TestWithParam<ConfCase> {};

TEST_P(ChildConf, GetsThisProgramsIdUnlessItNamesOne)
{
    const ConfCase &c = GetParam();
    QByteArray expected = c.expected;
    expected.replace("{ID}", QByteArray::fromStdString(testControllerId()));
    EXPECT_EQ(withTestControllerId(c.text).toStdString(), expected.toStdString());

    // The same for a file already in a program's working folder, and for
    // none at all.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    if (!c.text.isNull()) {
        QFile file(QDir(folder.path()).filePath("ctrlsim.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
    }
    giveTestControllerId(folder.path());
    QFile written(QDir(folder.path()).filePath("ctrlsim.conf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Confs, ChildConf,
    ::testing::Values(
        ConfCase{"None", QByteArray(), "SIM_ID={ID}\n"},
        ConfCase{"OtherKeys", "SIM_PRODUCT=KVB\n", "SIM_PRODUCT=KVB\nSIM_ID={ID}\n"},
        ConfCase{"LastLineUnended", "SIM_PRODUCT=KVB", "SIM_PRODUCT=KVB\nSIM_ID={ID}\n"},
        ConfCase{"NamesItsOwn", "SIM_ID=4242\nSIM_PRODUCT=KVA\n", "SIM_ID=4242\nSIM_PRODUCT=KVA\n"},
        // Keys are read case-insensitively and with spaces around them.
        ConfCase{"NamesItsOwnLoosely", "  sim_id = 4242\n", "  sim_id = 4242\n"},
        ConfCase{"ALongerKeyIsAnother", "SIM_IDS=4242\n", "SIM_IDS=4242\nSIM_ID={ID}\n"}),
    [](const ::testing::TestParamInfo<ConfCase> &info) { return info.param.name; });

TEST(TestRuntimeFolder, IsPrivateToThisProgram)
{
    // Where the window programs this test starts keep their one-copy guard.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const char *tmp = std::getenv("TMPDIR");
    ASSERT_NE(runtime, nullptr);
    ASSERT_NE(tmp, nullptr);
    EXPECT_STREQ(runtime, tmp);
    const QFileInfo folder(QString::fromLocal8Bit(runtime));
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions()) << "a runtime folder is its owner's alone";
    EXPECT_TRUE(folder.fileName().startsWith("ctrltool-test-")) << runtime;
}

// What xdotool, started with `display` and `cookies`, finds the screen to
// be; empty when it could not connect or had no answer in ten seconds.
std::string geometry(const QString &display, const QString &cookies)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("XAUTHORITY", cookies);
    tool.setProcessEnvironment(env);
    tool.start("xdotool", {"getdisplaygeometry"});
    tool.waitForFinished(10000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed().toStdString();
}

// Another X server on the machine with a cookie of its own, and that cookie
// in the environment the test programs inherit (as a desktop session or a
// wrapper that starts its server with an authority file leaves it): the
// private server's display must still take the programs a test starts with
// its environment, and be told apart from the other server by its cookie.
TEST(PrivateXServer, TakesItsProgramsBesideAnotherServerWithItsOwnCookie)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString otherCookies = QDir(dir.path()).filePath("other-Xauthority");
    ASSERT_TRUE(XServer::writeAuthority(otherCookies, QByteArray(16, '\x5a')));
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "no Xvfb or xdotool";
    QProcess other;
    other.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-auth",
                         otherCookies});
    QByteArray number;
    while (!number.endsWith('\n') && other.waitForReadyRead(10000))
        number += other.readAllStandardOutput();
    ASSERT_TRUE(number.endsWith('\n')) << "the other server did not start";
    const QString otherDisplay = ":" + QString::fromLatin1(number.trimmed());

    const QByteArray before = qgetenv("XAUTHORITY");
    qputenv("XAUTHORITY", otherCookies.toLocal8Bit());
    XServer x;
    const bool started = x.start();
    if (before.isNull())
        qunsetenv("XAUTHORITY");
    else
        qputenv("XAUTHORITY", before);
    ASSERT_TRUE(started) << "beside " << otherDisplay.toStdString();
    EXPECT_NE(x.display(), otherDisplay);

    const QProcessEnvironment mine = x.environment();
    EXPECT_EQ(mine.value("DISPLAY"), x.display());
    EXPECT_EQ(geometry(mine.value("DISPLAY"), mine.value("XAUTHORITY")), XServer::kGeometry)
        << "a program with the private server's environment did not reach it";
    // The cookie is what tells the servers apart: neither lets in the
    // other's programs.
    EXPECT_EQ(geometry(x.display(), otherCookies), "") << "the private server let in a stranger";
    EXPECT_EQ(geometry(otherDisplay, mine.value("XAUTHORITY")), "")
        << "the private server's cookie opened another server";
    EXPECT_EQ(geometry(otherDisplay, otherCookies), "640 480") << "the other server stopped answering";

    other.terminate();
    if (!other.waitForFinished(5000))
        other.kill();
}

// A clean-up that clears "stale" X sockets (the usual recipe before
// starting a server on :0) removes the socket file of a display that is in
// use. Its server still listens on the abstract socket, which clients try
// first; a server that starts over each time its last client leaves, though,
// recreates the file at that moment and leaves the next client unanswered.
TEST(PrivateXServer, StillAnswersWhenItsSocketFileIsRemoved)
{
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "no Xvfb or xdotool, or Xvfb did not start";
    const QString socket = "/tmp/.X11-unix/X" + x.display().mid(1);
    ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
    ASSERT_TRUE(QFile::remove(socket));
    const QProcessEnvironment mine = x.environment();
    for (int client = 0; client < 3; ++client)
        EXPECT_EQ(geometry(x.display(), mine.value("XAUTHORITY")), XServer::kGeometry)
            << "client " << client << " after the socket file went";
}

} // namespace
