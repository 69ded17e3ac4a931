// Recordings made with ctrltool_cli_sim replayed through the real
// ctrltool_cli, which has no simulated controller at all: what a script
// sees (standard output, the exit status) must be what the recorded run
// showed, and a replay that the program does not follow must say where.
#include "tests/support/TestIsolation.h"
#include "tests/update/FirmwareServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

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

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// The smallest image the command takes, always the same bytes.
QByteArray smallestImage()
{
    std::vector<unsigned char> firmware;
    for (int i = 0; i < 6827 - 32; ++i)
        firmware.push_back(static_cast<unsigned char>((i * 31 + i / 256) & 0xFF));
    const std::vector<unsigned char> image = imageWithTrailer(firmware);
    return QByteArray(reinterpret_cast<const char *>(image.data()), static_cast<qsizetype>(image.size()));
}

class ReplayCliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString workPath(const QString &name) const { return QDir(dir_.path()).filePath(name); }

    // The simulated controller of ctrltool_cli_sim runs in this directory,
    // with this test program's own ID: a recording's ID changes nothing, a
    // replay takes no lock.
    void describeController(const std::vector<std::string> &lines) const
    {
        QByteArray text;
        for (const std::string &line : lines)
            text += QByteArray::fromStdString(line) + "\n";
        writeFile(workPath("ctrlsim.conf"), withTestControllerId(text));
    }

    Result run(const char *program, const QStringList &arguments, int timeoutMs = 120000) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The lock between programs stays in this directory.
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir_.path());
        process.start(QString::fromLocal8Bit(program), arguments);
        Result result;
        EXPECT_TRUE(process.waitForFinished(timeoutMs)) << "the program did not end";
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        if (process.exitStatus() == QProcess::NormalExit)
            result.status = process.exitCode();
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    Result replay(const QString &file, const QStringList &arguments) const
    {
        return run(CTRLTOOL_CLI, QStringList{"--replay", file} + arguments);
    }

    QTemporaryDir dir_;
};

// ---- the kept recordings ----------------------------------------------------------

struct KeptCase {
    const char *name;           // the recording is <name>.rec
    std::vector<std::string> controller;
    QStringList arguments;
    int status;
    const char *out;            // nullptr: the output is <name>.out beside the recording
};

void PrintTo(const KeptCase &c, std::ostream *os) { *os << c.name; }

class KeptRecording : public ReplayCliTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptRecording, ReplaysThroughTheRealProgramAsTheUserSawIt)
{
    const KeptCase &c = GetParam();
    const QString file = recording(std::string(c.name) + ".rec");
    const QString expectedOut = recording(std::string(c.name) + ".out");
    writeFile(workPath("KVMR1-1.6.bin"), smallestImage());
    if (remakingRecordings()) {
        describeController(c.controller);
        const Result recorded = run(CTRLTOOL_CLI_SIM, QStringList{"--record", file} + c.arguments);
        ASSERT_EQ(recorded.status, c.status) << recorded.err;
        if (c.out == nullptr)
            writeFile(expectedOut, QByteArray::fromStdString(recorded.out));
    }
    // No ctrlsim.conf here: nothing of the simulator is left to help.
    QFile::remove(workPath("ctrlsim.conf"));
    // Nothing was done to a controller: the station's journal stays as it was.
    const QString history = workPath("history.sqlite");
    writeFile(workPath("kvctrl.conf"), "HISTORY_FILE=" + history.toUtf8() + "\n");
    QFile::remove(history);
    const Result replayed = replay(file, c.arguments);
    EXPECT_EQ(replayed.status, c.status) << replayed.err;
    EXPECT_FALSE(QFile::exists(history)) << "a replay wrote the station history";
    const std::string out = c.out ? c.out : readFile(expectedOut).toStdString();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(replayed.out, out);
    EXPECT_EQ(replayed.err.find("replay of"), std::string::npos) << replayed.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, KeptRecording,
    ::testing::Values(
        KeptCase{"cli_broken_line_tx7", {"SIM_PRODUCT=KVM", "SIM_BROKEN_TX=7"}, {"test-lines"}, 1,
                 "broken-line test: TX 7 did not respond\n"},
        KeptCase{"cli_frame_raw_kvm", {"SIM_PRODUCT=KVM"}, {"frame", "raw"}, 0, nullptr},
        KeptCase{"cli_update_main", {"SIM_PRODUCT=KVM", "SIM_FIRMWARE=1.5", "SIM_NEXT_FIRMWARE=1.6"},
                 {"update", "--file", "KVMR1-1.6.bin"}, 0, "firmware 1.5 -> 1.6\n"}),
    [](const ::testing::TestParamInfo<KeptCase> &info) { return std::string(info.param.name).substr(4); });

TEST_F(ReplayCliTest, TheFrameRecordingHoldsOneLinePerRxElectrode)
{
    // The kept CSV is what the simulated controller's smallest product sent.
    const QList<QByteArray> lines = readFile(recording("cli_frame_raw_kvm.out")).split('\n');
    ASSERT_EQ(lines.size(), 48 + 1);
    EXPECT_EQ(lines[0].count(',') + 1, 24);
}

// ---- a replay the program does not follow ------------------------------------------

TEST_F(ReplayCliTest, ATamperedRequestByteEndsTheReplayAtItsEntryLikeALostController)
{
    // The second drive switch of the test: "033F02..." becomes "033F03...".
    QList<QByteArray> lines = readFile(recording("cli_broken_line_tx7.rec")).split('\n');
    int tampered = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains("\"op\":\"set\"") && lines[i].contains("\"data\":\"033F02")) {
            lines[i].replace("\"data\":\"033F02", "\"data\":\"033F03");
            tampered = i + 1;
            break;
        }
    }
    ASSERT_NE(tampered, 0);
    const QString file = workPath("tampered.rec");
    writeFile(file, lines.join('\n'));

    const Result result = replay(file, {"test-lines"});
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string expected = "replay of " + file.toStdString() + " ended: the entry on line "
                                 + std::to_string(tampered) + " differs: the program asked for set on "
                                 + "handle 3: 033F02" + std::string(122, '0')
                                 + ", the recording holds set on handle 3: 033F03"
                                 + std::string(122, '0') + " (byte 2)\n";
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
}

TEST_F(ReplayCliTest, ACommandTheRecordingDoesNotHoldIsRefusedNamingTheReplay)
{
    const QString file = recording("cli_broken_line_tx7.rec");
    for (const QStringList &command : {QStringList{"info"}, QStringList{"set", "touch", "off"}}) {
        const Result result = replay(file, command);
        EXPECT_EQ(result.status, 4) << command.join(' ').toStdString() << ": " << result.err;
        EXPECT_NE(result.err.find("replay of " + file.toStdString() + " ended: "), std::string::npos)
            << result.err;
    }
    // A command that asks for less than the recording holds did not repeat
    // the recorded run either.
    const Result shorter = replay(file, {"info"});
    EXPECT_NE(shorter.err.find("ended: the program ended before the entry on line "), std::string::npos) << shorter.err;
}

// ---- recorded now, replayed at once ---------------------------------------------------

TEST_F(ReplayCliTest, ABrokenLineTestRecordedFromTheSimulatorReplaysThroughTheRealProgram)
{
    describeController({"SIM_PRODUCT=KVM", "SIM_BROKEN_TX=7"});
    writeFile(workPath("kvctrl.conf"),
              "CUSTOMER=SHOP\nFW_SERVER_USER=someone\nFW_SERVER_PASSWORD=never-in-a-recording\n");
    const Result recorded = run(CTRLTOOL_CLI_SIM, {"test-lines", "--record", "session.rec"});
    ASSERT_EQ(recorded.status, 1) << recorded.err;

    const QByteArray text = readFile(workPath("session.rec"));
    EXPECT_TRUE(text.startsWith("{\"format\":\"ctrltool-hid-recording\",\"version\":1,"
                                "\"program\":\"ctrltool_cli_sim\",\"program_version\":\"" PROGRAM_VERSION
                                "\"}\n"))
        << text.left(200).toStdString();
    EXPECT_FALSE(text.contains("never-in-a-recording"));
    EXPECT_FALSE(text.contains("someone"));
    EXPECT_FALSE(text.contains("SHOP"));

    QFile::remove(workPath("ctrlsim.conf"));
    const Result replayed = replay(workPath("session.rec"), {"test-lines"});
    EXPECT_EQ(replayed.status, 1) << replayed.err;
    EXPECT_EQ(replayed.out, "broken-line test: TX 7 did not respond\n");
    EXPECT_EQ(replayed.out, recorded.out);
}

// ---- options -------------------------------------------------------------------------

TEST_F(ReplayCliTest, ARecordingThatCannotBeFollowedStopsTheProgramBeforeItStarts)
{
    writeFile(workPath("broken.rec"),
              "{\"format\":\"ctrltool-hid-recording\",\"version\":1,\"program\":\"x\",\"program_version\":\"1\"}\n"
              "{\"t\":1,\"op\":\"set\",\"handle\":3,\"data\":\"0350\"}\n");
    const Result malformed = replay(workPath("broken.rec"), {"info"});
    EXPECT_EQ(malformed.status, 2);
    EXPECT_EQ(malformed.err, "ctrltool_cli: replay " + workPath("broken.rec").toStdString()
                                 + ": line 2: \"ok\" is missing\n");

}

// ---- hostile recording files ---------------------------------------------------------

// A simulated controller of this test program's own for the runs that check
// standard error whole: its lock is shared by nothing else on the machine.
const std::string kOwnId = "SIM_ID=" + std::to_string(30000000 + ::getpid() % 10000000);

const std::string kHeaderLine =
    R"({"format":"ctrltool-hid-recording","version":1,"program":"ctrltool_cli_sim","program_version":"1.8"})";

struct HostileCase {
    const char *name;
    // Makes the file in `dir` and gives its path.
    std::function<std::string(const QString &dir)> make;
    const char *message; // after "ctrltool_cli: replay PATH: "
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

std::string fileWith(const QString &dir, const std::string &text)
{
    const std::string path = QDir(dir).filePath("hostile.rec").toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class HostileRecording : public ReplayCliTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileRecording, IsRefusedBeforeTheProgramStartsWithoutWaitingOrCrashing)
{
    const std::string path = GetParam().make(dir_.path());
    // A file that blocks open() or a read without end shows as a run that
    // does not end in time.
    const Result result = run(CTRLTOOL_CLI, {"--replay", QString::fromStdString(path), "info"}, 20000);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err, "ctrltool_cli: replay " + path + ": " + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileRecording,
    ::testing::Values(
        HostileCase{"AnotherProgramsRecording",
                    [](const QString &dir) {
                        return fileWith(dir, R"({"format":"ctrltool-hid-recording","version":1,"program":"ctrltool_legacy_sim","program_version":"1.8"})"
                                             "\n");
                    },
                    "recorded by ctrltool_legacy_sim, not by ctrltool_cli"},
        HostileCase{"Missing", [](const QString &dir) { return QDir(dir).filePath("none.rec").toStdString(); },
                    "cannot be read: No such file or directory"},
        HostileCase{"EndlessDevice", [](const QString &) { return std::string("/dev/zero"); },
                    "is not a regular file (a device, a FIFO or a socket)"},
        HostileCase{"Fifo",
                    [](const QString &dir) {
                        const std::string path = QDir(dir).filePath("fifo.rec").toStdString();
                        ::mkfifo(path.c_str(), 0600);
                        return path;
                    },
                    "is not a regular file (a device, a FIFO or a socket)"},
        HostileCase{"Socket",
                    [](const QString &dir) {
                        const std::string path = QDir(dir).filePath("socket.rec").toStdString();
                        sockaddr_un address{};
                        address.sun_family = AF_UNIX;
                        path.copy(address.sun_path, sizeof address.sun_path - 1);
                        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
                        ::close(fd);
                        return path;
                    },
                    "is not a regular file (a device, a FIFO or a socket)"},
        HostileCase{"Folder", [](const QString &dir) { return dir.toStdString(); }, "is a folder, not a file"},
        HostileCase{"TruncatedHeader",
                    [](const QString &dir) { return fileWith(dir, kHeaderLine.substr(0, 30) + "\n"); },
                    "line 1: unterminated string at column 31"},
        HostileCase{"OtherVersion",
                    [](const QString &dir) {
                        return fileWith(dir, R"({"format":"ctrltool-hid-recording","version":7,"program":"x","program_version":"1"})"
                                             "\n");
                    },
                    "line 1: format version 7 (this program reads 1)"},
        HostileCase{"Garbage",
                    [](const QString &dir) { return fileWith(dir, std::string("\x7F" "ELF\x02\x01\x01\0\0\n", 10)); },
                    "line 1: expected '{' at column 1"},
        HostileCase{"DeepNesting",
                    [](const QString &dir) {
                        return fileWith(dir, kHeaderLine + "\n{\"t\":" + std::string(5000, '[') + "\n");
                    },
                    "line 2: expected '{' at column 7"},
        HostileCase{"OddHex",
                    [](const QString &dir) {
                        return fileWith(dir, kHeaderLine + "\n" + R"({"t":1,"op":"set","handle":3,"data":"035","ok":true})" + "\n");
                    },
                    "line 2: \"data\" has an odd number of digits"},
        HostileCase{"LeadingZero",
                    [](const QString &dir) {
                        return fileWith(dir, kHeaderLine + "\n" + R"({"t":01,"op":"close","handle":3})" + "\n");
                    },
                    "line 2: a number with a leading zero at column 8"},
        HostileCase{"HundredMegabyteLine",
                    [](const QString &dir) {
                        const std::string path = fileWith(dir, kHeaderLine + "\n{\"t\":1,\"op\":\"");
                        std::ofstream out(path, std::ios::binary | std::ios::app);
                        const std::string block(1 << 20, 'a');
                        for (int i = 0; i < 100; ++i)
                            out << block;
                        return path;
                    },
                    "line 2: longer than 6324480 characters"}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return info.param.name; });

TEST_F(ReplayCliTest, ARecordingOfNothingRunsOutAsAReplayDoes)
{
    writeFile(workPath("header.rec"), QByteArray::fromStdString(kHeaderLine + "\n"));
    const Result result = replay(workPath("header.rec"), {"info"});
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.err.find("replay of " + workPath("header.rec").toStdString()
                              + " ended: the recording holds nothing after its last entry"),
              std::string::npos)
        << result.err;
}

// Outside text (a file name, a recording's paths) reaches the terminal
// escaped: a newline cannot start a line of its own, an escape sequence
// cannot act.
TEST_F(ReplayCliTest, FileNamesAndRecordedPathsCannotForgeOutput)
{
    const QString named = workPath("a\nctrltool_cli: all lines respond\x1b[2J.rec");
    writeFile(named, "{\"format\":\"x\"}\n");
    const Result replayed = replay(named, {"info"});
    EXPECT_EQ(replayed.status, 2);
    EXPECT_EQ(replayed.err, "ctrltool_cli: replay " + dir_.path().toStdString()
                                + "/a\\nctrltool_cli: all lines respond\\x1B[2J.rec: line 1: not a recording of "
                                  "this program's controller traffic\n");
    const Result recorded = run(CTRLTOOL_CLI_SIM, {"--record", workPath("none/b\r\n.rec"), "info"});
    EXPECT_EQ(recorded.status, 2);
    EXPECT_EQ(recorded.err, "ctrltool_cli_sim: record " + dir_.path().toStdString()
                                + "/none/b\\r\\n.rec: No such file or directory\n");

    // `list` from a recording whose paths were edited: the listed path is
    // shown escaped, however far the replay then follows the recording.
    describeController({"SIM_PRODUCT=KVM", kOwnId});
    ASSERT_EQ(run(CTRLTOOL_CLI_SIM, {"--record", workPath("list.rec"), "list"}).status, 0);
    QByteArray text = readFile(workPath("list.rec"));
    ASSERT_TRUE(text.contains("\"sim://"));
    text.replace("\"sim://", "\"\\u001b]0;owned\\u0007\\n\\u009b2Jsim://");
    writeFile(workPath("list.rec"), text);
    const Result listed = run(CTRLTOOL_CLI_SIM, {"--replay", workPath("list.rec"), "list"});
    EXPECT_EQ(listed.out.rfind("\\x1B]0;owned\\x07\\n\\xC2\\x9B2Jsim://", 0), 0u) << listed.out;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
}

// ---- a recording that cannot be written --------------------------------------------

TEST_F(ReplayCliTest, ARecordingOntoADeviceThatTakesNothingStopsTheProgramBeforeItStarts)
{
    describeController({"SIM_PRODUCT=KVM", kOwnId});
    const Result result = run(CTRLTOOL_CLI_SIM, {"--record", "/dev/full", "info"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "ctrltool_cli_sim: record /dev/full: No space left on device\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(ReplayCliTest, ARecordingCutShortByAFullDiskFailsTheRunAndKeepsWhatWasWritten)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime cannot start its program under a file size
    // limit of a few KiB (it dies on its own mappings); the normal and ASan
    // passes run this.
    GTEST_SKIP() << "a file size limit stops ThreadSanitizer's runtime";
#endif
    describeController({"SIM_PRODUCT=KVM", kOwnId});
    // A file size limit of 4 KiB at most (the shell may count 512-byte
    // blocks) stands in for a full disk. The signal the limit sends is left
    // as the shell has it: the program itself must not die of it, and its
    // write past the limit fails as on a disk with 4 KiB left.
    const Result result = run("/bin/sh", {"-c", "ulimit -f 4; exec \"$0\" \"$@\"",
                                          CTRLTOOL_CLI_SIM, "--record", "cut.rec", "frame", "raw"});
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err,
              "ctrltool_cli_sim: record cut.rec: File too large; the recording is incomplete\n");
    // The frame itself was read and shown: only the recording failed.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 48);
    const QByteArray kept = readFile(workPath("cut.rec"));
    EXPECT_GT(kept.size(), 0);
    EXPECT_LE(kept.size(), 4096);
    // What did reach the file replays up to its last whole line.
    const Result replayed = replay(workPath("cut.rec"), {"frame", "raw"});
    EXPECT_EQ(replayed.status, 4) << replayed.err;
    EXPECT_NE(replayed.err.find("the recording holds nothing after its last entry"), std::string::npos)
        << replayed.err;
}

// ---- a replay's pauses ---------------------------------------------------------------

TEST_F(ReplayCliTest, ASignalEndsARecordedPauseAsItEndsATransfer)
{
    // The first report sent waits 10^12 µs, as recorded: only a stop ends it.
    QList<QByteArray> lines = readFile(recording("cli_frame_raw_kvm.rec")).split('\n');
    for (QByteArray &line : lines) {
        if (line.contains("\"op\":\"set\"")) {
            line.replace(line.indexOf("\"t\":"), line.indexOf(',') - line.indexOf("\"t\":"),
                         "\"t\":1000000000000");
            break;
        }
    }
    writeFile(workPath("pause.rec"), lines.join('\n'));
    for (const int signal : {SIGINT, SIGTERM}) {
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        process.start(QString::fromLocal8Bit(CTRLTOOL_CLI),
                      {"--replay", workPath("pause.rec"), "--replay-speed", "1", "frame", "raw"});
        ASSERT_TRUE(process.waitForStarted());
        // Well into the pause; the signal may also come before it, which
        // ends the command at its first transfer instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        EXPECT_TRUE(process.waitForFinished(10000)) << "the pause outlived signal " << signal;
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            continue;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 4);
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_NE(err.find("a stop was asked for while it kept the recorded pause before the entry on line "),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("ctrltool_cli: interrupted by a signal"), std::string::npos) << err;
    }
}

TEST_F(ReplayCliTest, AStopInTheRecordingEndsTheReplayWhereTheSignalCame)
{
    // Slow enough that the signal comes in the middle of the test.
    describeController({"SIM_PRODUCT=KVM", kOwnId, "SIM_LATENCY_US=5000"});
    QProcess recorder;
    recorder.setWorkingDirectory(dir_.path());
    recorder.start(QString::fromLocal8Bit(CTRLTOOL_CLI_SIM), {"--record", "stopped.rec", "test-lines"});
    ASSERT_TRUE(recorder.waitForStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
    ASSERT_TRUE(recorder.waitForFinished(30000));
    ASSERT_EQ(recorder.exitCode(), 4);
    const std::string recordedErr = recorder.readAllStandardError().toStdString();
    ASSERT_NE(recordedErr.find("interrupted by a signal"), std::string::npos) << recordedErr;
    EXPECT_TRUE(readFile(workPath("stopped.rec")).contains("\"op\":\"stop\",\"signal\":2}"));

    QFile::remove(workPath("ctrlsim.conf"));
    const Result replayed = replay(workPath("stopped.rec"), {"test-lines"});
    EXPECT_EQ(replayed.status, 4) << replayed.err;
    EXPECT_EQ(replayed.out, "");
    EXPECT_EQ(replayed.err.find("replay of"), std::string::npos) << replayed.err;
    // One line, as when the signal came: the test drive was switched back.
    EXPECT_EQ(replayed.err,
              "ctrltool_cli: interrupted by a signal: the broken-line test (a test drive left on was"
              " switched back first) ended at its next transfer\n");
}

TEST_F(ReplayCliTest, ASpeedOutsideItsRangeIsRefused)
{
    for (const char *speed : {"0.0000000001", "0.001", "1001"}) {
        const Result result =
            replay(recording("cli_frame_raw_kvm.rec"), {"--replay-speed", speed, "frame", "raw"});
        EXPECT_EQ(result.status, 2) << speed;
        EXPECT_EQ(result.err, std::string("ctrltool_cli: --replay-speed ") + speed
                                  + " is not a speed from 0.01 to 1000 (1 keeps the recorded pauses)\n");
    }
}

} // namespace
