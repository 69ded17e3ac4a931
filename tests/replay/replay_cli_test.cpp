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

#include <cstdlib>
#include <string>
#include <vector>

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

    Result run(const char *program, const QStringList &arguments) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The lock between programs stays in this directory.
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir_.path());
        process.start(QString::fromLocal8Bit(program), arguments);
        Result result;
        EXPECT_TRUE(process.waitForFinished(120000)) << "the program did not end";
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
    const Result replayed = replay(file, c.arguments);
    EXPECT_EQ(replayed.status, c.status) << replayed.err;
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
    const std::string expected = "replay of " + file.toStdString() + " ended: entry "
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
        EXPECT_NE(result.err.find("replay of " + file.toStdString() + " ended: entry "), std::string::npos)
            << result.err;
    }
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

    const Result missing = replay(workPath("missing.rec"), {"info"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "ctrltool_cli: replay " + workPath("missing.rec").toStdString()
                               + ": cannot be read\n");
}

} // namespace
