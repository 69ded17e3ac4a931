// The command-line program's commands run in this process against the test's
// simulated controller, whose waits take no time and whose every transfer
// can be looked at.
#include "cli/CliRun.h"
#include "transport/Diagnostics.h"
#include "cli/ExitStatus.h"
#include "history/HistoryStore.h"
#include "sharing/ControllerLock.h"
#include "link/ControllerState.h"
#include "transport/ControllerLockName.h"
#include "sim/SimBackend.h"
#include "tests/support/TestIsolation.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

// Each simulated report carries its command byte at index 1, which is where writesSent, the step
// classifier and the image tests look. Only the bytes the tests need are named here.
constexpr std::uint8_t kCmdSetTouchEnable = 0x01;
constexpr std::uint8_t kCmdSetThreshold = 0x04;
constexpr std::uint8_t kCmdWriteSettings = 0x0F;
constexpr std::uint8_t kCmdSetTestMode = 0x3F;
constexpr std::uint8_t kCmdReadStatus = 0x50;
constexpr std::uint8_t kCmdReadId = 0x57;
constexpr std::uint8_t kCmdReadVersion = 0x5D;
constexpr std::uint8_t kCmdEnterLoader = 0x59;
constexpr std::uint8_t kCmdDownloadHeader = 0x0B;

// A controller whose settings differ from every default, so a settings
// write shows which values came from it.
SimConfig kvbWithOwnSettings()
{
    // Every value differs from the defaults. Foil size 250 goes out as the two bytes 0x00, 0xFA,
    // high byte first, which is how the settings tests below expect it.
    SimConfig config;
    config.product = SimProduct::KVB;
    config.settings.filter = 2;
    config.settings.layout = 'S';
    config.settings.foilSize = 250;
    config.settings.edgeEnable = 0;
    config.settings.edgeLeft = 11;
    config.settings.edgeRight = 22;
    config.settings.edgeTop = 33;
    config.settings.edgeBottom = 44;
    return config;
}

// Gathers one run: the value runCli returned, and everything the program wrote to standard output
// and standard error as plain strings.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test starts in its own temporary folder, which is both the working directory and the state
// home. It also starts with a simulated controller reset from kvbWithOwnSettings. A test that
// needs another controller calls resetWorld again before it runs a command.
class CliCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder must exist before any environment or directory change points into
        // it.
        ASSERT_TRUE(dir_.isValid());
        // The station history lives here, away from the user's own.
        ::setenv("XDG_STATE_HOME", dir_.path().toLocal8Bit().constData(), 1);
        // Files named on the command line are where a user would have them:
        // in the working directory.
        previousDirectory_ = QDir::currentPath();
        // The old directory is saved first so TearDown can return to it. Relative names in
        // arguments, such as "fw.bin", resolve against dir_ from here on.
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        resetWorld(kvbWithOwnSettings());
    }

    void TearDown() override
    {
        // CliLockTest turns private-controller mode off. Setting it back in the base TearDown
        // means every test ends with it on.
        ControllerLock::setControllerPrivate(true);
        // Leave the temporary folder before dir_ removes it along with the fixture.
        QDir::setCurrent(previousDirectory_);
    }

    // Splits on whitespace, so no argument can hold a space: "set size 250 --layout side" becomes
    // five words. The optional callback goes into the context, and the program asks it whether to
    // stop. Tests use it to raise a stop request at a chosen moment.
    RunResult run(const std::string &arguments, std::function<bool()> interrupted = {})
    {
        std::istringstream in(arguments);
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        std::ostringstream out, err;
        // The program name given here is the prefix of every error line the tests compare, as in
        // "ctrltool_cli: no controller found: ...".
        const CliContext context{out, err, "ctrltool_cli", std::move(interrupted), std::string()};
        // The link's diagnostic lines go with the errors, as the program
        // sends them.
        setDiagSink([&err](const std::string &line) { err << line; });
        RunResult result;
        // The returned value is compared with the ExitSuccess, ExitBadInput, ExitNoController,
        // ExitFailed and ExitBrokenLines constants.
        result.status = runCli(words, context);
        setDiagSink({});
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Absolute path inside the temporary folder, for files the test creates or inspects itself
    // rather than passing on the command line.
    std::string path(const char *name) const
    {
        return QDir(dir_.path()).filePath(name).toStdString();
    }

public:
    // In the working directory.
    void writeFile(const char *name, const std::string &content) const
    {
        // Replaces any earlier file of that name. If open fails, only this helper ends, with a
        // fatal failure recorded for the test.
        QFile file(QString::fromStdString(path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }

    void makeFolder(const char *name) const
    {
        // mkpath also creates any missing parent folders, so "images/KVBR2" takes a single call.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(name))));
    }
    // A FIFO is not a regular file. The refused cases use it to check that such paths are turned
    // away before anything opens them.
    void makeFifo(const char *name) const { ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0); }

protected:
    // The writes the program made, status and ID reads left out.
    static std::vector<SimReport> writesSent()
    {
        // Only status and ID reads are dropped. Version reads and every other request count as
        // writes here.
        std::vector<SimReport> writes;
        for (const SimReport &report : simController().setFeatureLog())
            if (report[1] != kCmdReadStatus && report[1] != kCmdReadId)
                writes.push_back(report);
        return writes;
    }

    // The folder and everything in it, including the station history, is removed when the fixture
    // is destroyed.
    QTemporaryDir dir_;
    QString previousDirectory_;
};

// ---- refused input: an error line, status 2, and not one transfer ----------

struct RefusedCase {
    // Also the test's name, through the name generator of the instantiation.
    const char *name;
    // Optional. When set, it creates the files or folders the arguments name before the run.
    std::function<void(CliCommandsTest &)> prepare;
    const char *arguments;
    // A piece the single error line must contain.
    const char *errorMentions;
};

// Failure messages then show the command line instead of the struct's raw bytes.
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.arguments; }

// Each case runs a command that must be refused before any contact with the controller.
class RefusedInput : public CliCommandsTest, public ::testing::WithParamInterface<RefusedCase> {};

// Builds a file of firmwareBytes pattern bytes, then 16 trailer bytes, then a 16-byte XOR check
// over everything before it, byte k folded into slot k % 16. The result is firmwareBytes + 32
// bytes: imageOf(8000) is 8032. With rightChecksum false, one bit of the check is flipped so only
// the trailer check fails.
std::string imageOf(int firmwareBytes, bool rightChecksum = true)
{
    std::string bytes;
    for (int i = 0; i < firmwareBytes; ++i)
        bytes += static_cast<char>((i * 7 + 3) & 0xFF);
    for (int j = 0; j < 16; ++j)
        bytes += static_cast<char>((0x5A + 0x1B * j) & 0xFF);
    unsigned char checksum[16] = {};
    for (std::size_t k = 0; k < bytes.size(); ++k)
        checksum[k % 16] ^= static_cast<unsigned char>(bytes[k]);
    if (!rightChecksum)
        checksum[3] ^= 0x40;
    bytes.append(reinterpret_cast<const char *>(checksum), 16);
    return bytes;
}

// prepare runs before the command so the files it makes are already in the working directory.
TEST_P(RefusedInput, SendsNothing)
{
    if (GetParam().prepare)
        GetParam().prepare(*this);
    const RunResult result = run(GetParam().arguments);
    EXPECT_EQ(result.status, ExitBadInput);
    EXPECT_NE(result.err.find(GetParam().errorMentions), std::string::npos) << result.err;
    // Exactly one newline: the error line alone, with no diagnostic lines from the link.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    // No requests and no replies at all, not even a status read. The input is judged before the
    // controller is touched.
    EXPECT_EQ(simController().setFeatureCount(), 0);
    EXPECT_EQ(simController().getFeatureCount(), 0);
}

// A complete, valid set of the five keys. Each refused case breaks one piece of it with replaced.
const std::string kAllFive = "EDGE_ENHANCE_ENABLE=1\nEDGE_ENHANCE_LEFT=5\nEDGE_ENHANCE_RIGHT=6\n"
                             "EDGE_ENHANCE_TOP=7\nEDGE_ENHANCE_BOTTOM=8\n";

// Replaces only the first occurrence of from. Every call below uses a piece that occurs once in
// kAllFive.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Size bounds: imageOf(6826 - 32) and imageOf(122540 - 32) give files of exactly 6826 and 122540
// bytes, and both are refused. ImageAtTheSizeLimit accepts 6827 and 122539. imageOf(130000) gives
// 130032 bytes, the number the message names. An empty file is reported as a wrong trailer rather
// than as a size.
INSTANTIATE_TEST_SUITE_P(
    Cli, RefusedInput,
    ::testing::Values(
        RefusedCase{"ThresholdOutOfRange", {}, "set threshold 31", "out of range 4..30"},
        RefusedCase{"ImageTrailerWrong",
                    [](CliCommandsTest &t) { t.writeFile("fw.bin", imageOf(8000, false)); },
                    "update --file fw.bin", "trailer is wrong"},
        RefusedCase{"ImageTooSmall",
                    [](CliCommandsTest &t) { t.writeFile("fw.bin", imageOf(6826 - 32)); },
                    "update --file fw.bin", "6826 bytes is not an image size"},
        RefusedCase{"ImageTooLarge",
                    [](CliCommandsTest &t) { t.writeFile("fw.bin", imageOf(122540 - 32)); },
                    "update --file fw.bin", "122540 bytes is not an image size"},
        RefusedCase{"ImageLargerThanTheLoader",
                    [](CliCommandsTest &t) { t.writeFile("fw.bin", imageOf(130000)); },
                    "update --file fw.bin", "130032 bytes is not an image size"},
        RefusedCase{"ImageEmpty", [](CliCommandsTest &t) { t.writeFile("fw.bin", ""); },
                    "update --file fw.bin", "trailer is wrong"},
        RefusedCase{"ImageMissing", {}, "update --file none.bin", "'none.bin': cannot be read"},
        RefusedCase{"ParameterFileMissing", {}, "params load none.conf",
                    "'none.conf': cannot be read"},
        RefusedCase{"ParameterOutOfRange",
                    [](CliCommandsTest &t) {
                        // LEFT=150 lies above the 0 to 100 range the message names.
                        t.writeFile("p.conf", replaced(kAllFive, "LEFT=5", "LEFT=150"));
                    },
                    "params load p.conf", "EDGE_ENHANCE_LEFT = 150: Integer range from 0 to 100"},
        RefusedCase{"SwitchOutOfRange",
                    [](CliCommandsTest &t) {
                        // The switch takes only 0 or 1, so 2 is refused.
                        t.writeFile("p.conf", replaced(kAllFive, "ENABLE=1", "ENABLE=2"));
                    },
                    "params load p.conf", "Integer range from 0 or 1"},
        RefusedCase{"ParameterNotANumber",
                    [](CliCommandsTest &t) {
                        // A value that is not a number is refused, and the message shows the line
                        // as read.
                        t.writeFile("p.conf", replaced(kAllFive, "TOP=7", "TOP=high"));
                    },
                    "params load p.conf", "EDGE_ENHANCE_TOP = high"},
        RefusedCase{"ParameterMissing",
                    [](CliCommandsTest &t) {
                        // The whole BOTTOM line goes, newline included, so the key is absent
                        // rather than empty.
                        t.writeFile("p.conf", replaced(kAllFive, "EDGE_ENHANCE_BOTTOM=8\n", ""));
                    },
                    "params load p.conf", "EDGE_ENHANCE_BOTTOM is missing"},
        RefusedCase{"ExportIntoMissingFolder", {}, "params export no/such/folder/p.conf",
                    "cannot be written in 'no/such/folder'"},
        RefusedCase{"ExportOntoAFolder", [](CliCommandsTest &t) { t.makeFolder("out"); },
                    "params export out", "'out': is a folder"},
        RefusedCase{"ExportIntoAFile", [](CliCommandsTest &t) { t.writeFile("plain", "x"); },
                    "params export plain/p.conf", "cannot be written: Not a directory"},
        // A FIFO would hold open() until a reader came.
        RefusedCase{"ExportOntoAFifo", [](CliCommandsTest &t) { t.makeFifo("fifo"); },
                    "params export fifo", "'fifo': is not a regular file"},
        RefusedCase{"ImageIsAFifo", [](CliCommandsTest &t) { t.makeFifo("KVBR2.bin"); },
                    "update --file KVBR2.bin", "'KVBR2.bin': is not a regular file"},
        RefusedCase{"ImageIsAFolder", [](CliCommandsTest &t) { t.makeFolder("KVBR2.bin"); },
                    "update --file KVBR2.bin", "'KVBR2.bin': is a folder"},
        RefusedCase{"ImageIsATerminalOrDevice", {}, "update --file /dev/zero",
                    "'/dev/zero': is not a regular file"},
        RefusedCase{"ParameterFileIsAFifo", [](CliCommandsTest &t) { t.makeFifo("p.conf"); },
                    "params load p.conf", "'p.conf': is not a regular file"},
        RefusedCase{"ParameterFileIsAFolder", [](CliCommandsTest &t) { t.makeFolder("p.conf"); },
                    "params load p.conf", "'p.conf': is a folder"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

// ---- the settings actions: what goes to the controller --------------------

TEST_F(CliCommandsTest, FilterIsSentWithTheControllersOtherSettings)
{
    // A filter change is sent as one full settings write.
    const RunResult result = run("set filter 1");
    // On failure, the error text is shown to explain the status.
    ASSERT_EQ(result.status, ExitSuccess) << result.err;
    EXPECT_EQ(result.out, "filter 1\n");
    const std::vector<SimReport> writes = writesSent();
    // One write only: status and ID reads are already filtered out.
    ASSERT_EQ(writes.size(), 1u);
    const SimReport &w = writes[0];
    EXPECT_EQ(w[1], kCmdWriteSettings);
    // Filter 1, then the controller's own layout, foil size (250) and edges.
    const std::vector<int> expected = {1, 'S', 0x00, 0xFA, 0, 11, 22, 33, 44};
    // The nine bytes after the command byte: filter, layout, foil size as two bytes, then edge
    // enable, left, right, top and bottom.
    EXPECT_EQ(std::vector<int>(w.begin() + 2, w.begin() + 11), expected);
    // The simulated controller applied the new filter.
    EXPECT_EQ(simController().settings().filter, 1);
}

TEST_F(CliCommandsTest, FoilSizeAndLayoutGoOnlyWhenTheyChange)
{
    // Size 250 and layout side equal the controller's 250 and 'S', so nothing is written and the
    // output says so.
    const RunResult same = run("set size 250 --layout side");
    ASSERT_EQ(same.status, ExitSuccess) << same.err;
    EXPECT_TRUE(writesSent().empty());
    EXPECT_NE(same.out.find("nothing sent"), std::string::npos) << same.out;

    // Clearing the log lets the second run's writes be counted on their own.
    simController().clearTransferLog();
    const RunResult changed = run("set size 120 --layout base");
    ASSERT_EQ(changed.status, ExitSuccess) << changed.err;
    EXPECT_EQ(changed.out, "foil size 120, layout base\n");
    const std::vector<SimReport> writes = writesSent();
    ASSERT_EQ(writes.size(), 1u);
    // This compare starts at byte 1, so the command byte is included. Filter 2 and the edges stay
    // as the controller had them, 'B' is the base layout, and 120 fits in the low byte after 0x00.
    const std::vector<int> expected = {kCmdWriteSettings, 2, 'B', 0x00, 120, 0, 11, 22, 33, 44};
    EXPECT_EQ(std::vector<int>(writes[0].begin() + 1, writes[0].begin() + 11), expected);
}

struct SingleWriteCase {
    // The command line to run.
    const char *arguments;
    // The command byte the single write must carry.
    std::uint8_t command;
    // The value byte, which sits at index 2 of the write.
    std::uint8_t value;
    // The exact standard output.
    const char *printed;
};

void PrintTo(const SingleWriteCase &c, std::ostream *os) { *os << c.arguments; }

class SingleWrite : public CliCommandsTest, public ::testing::WithParamInterface<SingleWriteCase> {};

// Each case must produce exactly one write, with the given command and value bytes.
TEST_P(SingleWrite, SendsTheValue)
{
    const RunResult result = run(GetParam().arguments);
    ASSERT_EQ(result.status, ExitSuccess) << result.err;
    EXPECT_EQ(result.out, GetParam().printed);
    const std::vector<SimReport> writes = writesSent();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][1], GetParam().command);
    EXPECT_EQ(writes[0][2], GetParam().value);
}

// Thresholds 4 and 30 are the two ends of the range; 31 is refused above.
INSTANTIATE_TEST_SUITE_P(Cli, SingleWrite,
                         ::testing::Values(SingleWriteCase{"set touch off", kCmdSetTouchEnable, 0,
                                                           "touch reporting off\n"},
                                           SingleWriteCase{"set touch on", kCmdSetTouchEnable, 1,
                                                           "touch reporting on\n"},
                                           SingleWriteCase{"set threshold 4", kCmdSetThreshold, 4,
                                                           "threshold 4\n"},
                                           SingleWriteCase{"set threshold 30", kCmdSetThreshold,
                                                           30, "threshold 30\n"}));

// ---- edge enhancement parameters ---------------------------------------------

TEST_F(CliCommandsTest, LoadedParametersTravelWithTheControllersSettings)
{
    // Any case and spacing, as the settings reader takes them, and lines of
    // other things between.
    writeFile("p.conf", "# site values\r\nedge_enhance_enable = 1\r\nEDGE_ENHANCE_LEFT= 55\n"
                        "EDGE_ENHANCE_RIGHT =66\nOTHER=3\nEDGE_ENHANCE_TOP=77\n"
                        "EDGE_ENHANCE_BOTTOM=100\n");
    // The reader takes mixed-case keys, spaces around '=', CRLF line ends, comment lines and
    // unknown keys such as OTHER. It prints the five values back in one form, "KEY = value".
    const RunResult result = run("params load p.conf");
    ASSERT_EQ(result.status, ExitSuccess) << result.err;
    EXPECT_EQ(result.out, "EDGE_ENHANCE_ENABLE = 1\nEDGE_ENHANCE_LEFT = 55\n"
                          "EDGE_ENHANCE_RIGHT = 66\nEDGE_ENHANCE_TOP = 77\n"
                          "EDGE_ENHANCE_BOTTOM = 100\n");
    const std::vector<SimReport> writes = writesSent();
    ASSERT_EQ(writes.size(), 1u);
    // The five loaded values replace the edge bytes, while filter 2, 'S' and 250 come from the
    // controller.
    const std::vector<int> expected = {kCmdWriteSettings, 2, 'S', 0x00, 0xFA, 1, 55, 66, 77, 100};
    EXPECT_EQ(std::vector<int>(writes[0].begin() + 1, writes[0].begin() + 11), expected);
}

TEST_F(CliCommandsTest, ExportWritesTheControllersValues)
{
    // Export reads the controller's values and writes them to a file.
    const RunResult result = run("params export out.conf");
    ASSERT_EQ(result.status, ExitSuccess) << result.err;
    QFile file(QString::fromStdString(path("out.conf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // In the file, each line ends with CRLF. On standard output the same lines end with LF, as the
    // check below shows.
    EXPECT_EQ(file.readAll().toStdString(),
              "EDGE_ENHANCE_ENABLE = 0\r\nEDGE_ENHANCE_LEFT = 11\r\nEDGE_ENHANCE_RIGHT = 22\r\n"
              "EDGE_ENHANCE_TOP = 33\r\nEDGE_ENHANCE_BOTTOM = 44\r\n");
    EXPECT_NE(result.out.find("EDGE_ENHANCE_BOTTOM = 44\n"), std::string::npos) << result.out;
    // Exporting only reads from the controller.
    EXPECT_TRUE(writesSent().empty());
}

// ---- the broken-line test ends with the test drive switched back ----------

TEST_F(CliCommandsTest, InterruptedTestSwitchesTheDriveBack)
{
    // Asked to stop once the test drive is on: the next transfer is refused,
    // and the drive is switched back all the same.
    const RunResult result =
        run("test-lines", [] { return simController().settings().testMode == 1; });
    // The stop request ends the test as a failure, not as a verdict about lines.
    EXPECT_EQ(result.status, ExitFailed);
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
    const std::vector<SimReport> writes = writesSent();
    // Exactly two writes: the switch to test mode 1, and the switch back to 2 after the refused
    // transfer.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0][1], kCmdSetTestMode);
    EXPECT_EQ(writes[0][2], 1);
    EXPECT_EQ(writes[1][1], kCmdSetTestMode);
    EXPECT_EQ(writes[1][2], 2);
    // The simulated controller ends up with test mode 2.
    EXPECT_EQ(simController().settings().testMode, 2);
}

TEST_F(CliCommandsTest, ControllerWithoutATestFrameEndsTheTest)
{
    SimConfig config = kvbWithOwnSettings();
    // The override receives the command, an int that is not used here, and the reply to edit. Only
    // status replies are changed.
    config.replyOverride = [](std::uint8_t command, int, SimReport &reply) {
        if (command == kCmdReadStatus)
            reply[10] = 0; // never a frame ready
    };
    resetWorld(config);
    const RunResult result = run("test-lines");
    EXPECT_EQ(result.status, ExitFailed);
    // The test ends with this message instead of waiting for a frame without end.
    EXPECT_NE(result.err.find("no test frame ready"), std::string::npos) << result.err;
    const std::vector<SimReport> writes = writesSent();
    // The last write switches test mode back to 2, even though no frame was ever read.
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back()[1], kCmdSetTestMode);
    EXPECT_EQ(writes.back()[2], 2);
    EXPECT_TRUE(result.out.empty());
}

// A step of the test whose reply fails ends it with status 4 and names the
// step; a failed first frame never becomes the baseline of a verdict.
enum class TestStep { FirstStatus, FirstFrame, SecondStatus, SecondFrame };

// One case per step, with the exact message and the switch values expected.
struct FailedStepCase {
    const char *name;
    TestStep step;
    const char *told;
    // In the order they were sent.
    std::vector<int> testModes; // every SetTestMode the controller got
};

class FailedTestStep : public CliCommandsTest, public ::testing::WithParamInterface<FailedStepCase> {};

TEST_P(FailedTestStep, EndsTheTestAndNamesTheStep)
{
    // The test drives the program through the interruption check. The check never returns true; it
    // only watches the log and arms a failing transfer.
    const FailedStepCase &c = GetParam();
    // Counts frame-read requests seen, so the first and the second can be told apart.
    int frameAsks = 0;
    // Set once the fault is armed, so it is armed only once per run.
    bool failing = false;
    // Log size at the last look, so each new request is classified only once.
    std::size_t seenRequests = 0;
    // Asked before every transfer and every step: the newest request tells
    // which step is under way. A switch of the drive starts a status step
    // (its request comes next, its reply after it); a request that is none
    // of the test's status reads or switches is a frame read just sent (its
    // first reply comes next).
    auto beforeStep = [&] {
        const std::vector<SimReport> log = simController().setFeatureLog();
        // No new request since the last look: nothing to classify.
        if (log.size() == seenRequests)
            return false;
        seenRequests = log.size();
        const SimReport last = log.back();
        // Until a SetTestMode has been sent, requests belong to the program's own start, such as
        // the product reads, and are ignored.
        const bool drive = std::any_of(log.begin(), log.end(), [](const SimReport &r) {
            return r[1] == kCmdSetTestMode;
        });
        if (!drive || last[1] == kCmdReadStatus || last[1] == kCmdReadId)
            return false;
        TestStep next;
        // For a switch, the next transfer is the status request and the one after it is its reply,
        // so the reply is 2 ahead. A frame-read request is already out, so its reply is only 1
        // ahead.
        int replyAhead = 2;
        if (last[1] == kCmdSetTestMode) {
            // By this code, a switch with value 2 starts the second status step, and any other
            // value starts the first.
            next = last[2] == 2 ? TestStep::SecondStatus : TestStep::FirstStatus;
        } else {
            next = ++frameAsks == 1 ? TestStep::FirstFrame : TestStep::SecondFrame;
            replyAhead = 1;
        }
        if (next == c.step && !failing) {
            failing = true;
            // The step's first reply: a request that fails unnoticed is not
            // a failed step.
            simController().updateConfig([reply = simController().transferCalls() + replyAhead](
                                             SimConfig &sim) { sim.failTransfer = reply; });
        }
        // Never asks the program to stop.
        return false;
    };
    const RunResult result = run("test-lines", beforeStep);
    // Guards against a step the classifier never saw, which would otherwise leave nothing failed
    // and nothing tested.
    ASSERT_TRUE(failing) << "the step never came";
    EXPECT_EQ(result.status, ExitFailed);
    // The whole standard error is one line naming the step.
    EXPECT_EQ(result.err, std::string("ctrltool_cli: broken-line test: the controller failed at ")
                              + c.told + "\n");
    EXPECT_TRUE(result.out.empty()) << result.out;
    // The drive is left switched back whichever step failed.
    std::vector<int> modes;
    for (const SimReport &request : simController().setFeatureLog())
        if (request[1] == kCmdSetTestMode)
            modes.push_back(request[2]);
    // For example, a failure at the second status gives 1, 2, 2; the other steps give 1, 2.
    EXPECT_EQ(modes, c.testModes);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, FailedTestStep,
    ::testing::Values(
        FailedStepCase{"FirstStatus", TestStep::FirstStatus,
                       "reading the status for the first test frame", {1, 2}},
        FailedStepCase{"FirstFrame", TestStep::FirstFrame, "reading the first test frame",
                       {1, 2}},
        FailedStepCase{"SecondStatus", TestStep::SecondStatus,
                       "reading the status for the second test frame", {1, 2, 2}},
        FailedStepCase{"SecondFrame", TestStep::SecondFrame, "reading the second test frame",
                       {1, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the controller's state and the exit status ---------------------------

// A script's log gets one line a failure, and the line says what to do.
TEST_F(CliCommandsTest, NoControllerIsStatus3AndOneLineWithTheHint)
{
    // A default controller, not kvbWithOwnSettings, that starts unplugged.
    SimConfig config;
    config.startUnplugged = true;
    resetWorld(config);
    const RunResult result = run("info");
    EXPECT_EQ(result.status, ExitNoController);
    // The whole standard error is this single line with the hint.
    EXPECT_EQ(result.err, "ctrltool_cli: no controller found: check the USB cable and that the "
                          "udev rule 70-ctrltool.rules is installed; 'ctrltool_cli list' shows "
                          "what is attached\n");
}

TEST_F(CliCommandsTest, ControllerThatMayNotBeOpenedIsStatus3AndOneLineWithTheRule)
{
    // Opening for reading and writing fails with EACCES. The program reports it in its text form,
    // "Permission denied", together with the rule's file name.
    simController().setOpenReadWriteFails(true, EACCES);
    const RunResult result = run("frame raw");
    EXPECT_EQ(result.status, ExitNoController);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // rfind at position 0 succeeds only when the line starts with the prefix.
    EXPECT_EQ(result.err.rfind("ctrltool_cli: controller found at ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("70-ctrltool.rules"), std::string::npos) << result.err;
}

// A failed transfer is no unknown product: a request that did not go out
// still fetches zeros, which are the counts of no product at all.
TEST_F(CliCommandsTest, FailedStatusReadIsATransferFailureWithTheHint)
{
    // Each round resets the world, so the fault applies to a fresh controller. Both rounds must
    // end as transfer failures with no output.
    for (const int failing : {1, 2}) { // the request, then the reply
        SimConfig config;
        config.failTransfer = failing;
        resetWorld(config);
        const RunResult result = run("info");
        EXPECT_EQ(result.status, ExitFailed) << failing;
        EXPECT_EQ(result.err, "ctrltool_cli: the USB transfer failed during the status read: "
                              "check the USB cable and run the command again\n")
            << failing;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

// The list still shows the node, but "- -" and status 0 would read as a
// controller that did not answer: the cause and its rule are told.
TEST_F(CliCommandsTest, ListOfANodeThatMayNotBeOpenedIsStatus3WithTheRule)
{
    simController().setOpenReadWriteFails(true, EACCES);
    // The same check holds for the plain list and the JSON list. Standard output still has exactly
    // one line, for the node, and standard error one line with the cause.
    for (const char *command : {"list", "list --json"}) {
        const RunResult result = run(command);
        EXPECT_EQ(result.status, ExitNoController) << command;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("ctrltool_cli: controller found at ", 0), 0u) << result.err;
        for (const char *told : {"Permission denied", "70-ctrltool.rules", "docs/access.md"})
            EXPECT_NE(result.err.find(told), std::string::npos) << told << ": " << result.err;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    }
}

TEST_F(CliCommandsTest, UnknownElectrodeCountsAreNamed)
{
    SimConfig config;
    // Counts that match no product: the error repeats all three numbers so they can be looked up.
    config.electrodes = SimElectrodes{142, 80, 79};
    resetWorld(config);
    const RunResult result = run("frame threshold");
    EXPECT_EQ(result.status, ExitFailed);
    EXPECT_NE(result.err.find("TX 142, RX 80, threshold RX 79"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
}

TEST_F(CliCommandsTest, ControllerInItsLoaderTellsItsProductOnly)
{
    // A KVA controller that is in its loader.
    SimConfig config;
    config.product = SimProduct::KVA;
    config.mode = SimMode::Loader;
    resetWorld(config);

    // info still succeeds, reporting loader mode, the product, and a firmware of null.
    const RunResult info = run("info --json");
    ASSERT_EQ(info.status, ExitSuccess) << info.err;
    EXPECT_NE(info.out.find("\"mode\":\"loader\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"product\":\"KVAR1\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"firmware\":null"), std::string::npos) << info.out;

    // A frame read is refused while the controller is in its loader.
    const RunResult frame = run("frame raw");
    EXPECT_EQ(frame.status, ExitFailed);
    EXPECT_NE(frame.err.find("loader"), std::string::npos) << frame.err;
}

// The smallest and the largest image whose text from the server would pass
// its length check (20,480 and 367,616 characters).
class ImageAtTheSizeLimit : public CliCommandsTest, public ::testing::WithParamInterface<int> {};

// The parameter is the whole file size.
TEST_P(ImageAtTheSizeLimit, IsProgrammedWithoutItsTrailer)
{
    const int imageBytes = GetParam();
    // The 32 bytes that imageOf appends make the file exactly imageBytes long.
    const std::string image = imageOf(imageBytes - 32);
    writeFile("KVBR2-1.6.bin", image);
    const RunResult result = run("update --file KVBR2-1.6.bin");
    ASSERT_EQ(result.status, ExitSuccess) << result.err;
    EXPECT_EQ(result.out, "firmware 1.5 -> 1.6\n");
    const std::vector<std::uint8_t> stored = simController().storedImage();
    // Only the firmware part is stored: 32 bytes fewer than the file.
    ASSERT_EQ(stored.size(), image.size() - 32);
    // The compare converts each char to uint8_t, since std::string holds plain char and stored
    // holds bytes.
    EXPECT_TRUE(std::equal(image.begin(), image.end() - 32, stored.begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

// Each value lies one byte inside the sizes RefusedInput refuses, 6826 and 122540.
INSTANTIATE_TEST_SUITE_P(Cli, ImageAtTheSizeLimit, ::testing::Values(6827, 122539));

// After programming, the controller's way back: the new firmware is told
// only once it runs, not while the controller still shows its loader.
struct ReturnCase {
    const char *name;
    // In milliseconds.
    int loaderOnReturnMs;  // the loader is listed this long before the firmware
    int status;
    const char *out;
    // An empty piece is always found by find, so it checks nothing.
    const char *err;  // a piece of standard error; empty: none looked for
};

void PrintTo(const ReturnCase &c, std::ostream *os) { *os << c.name; }

class ReturnAfterProgramming : public CliCommandsTest,
                               public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnAfterProgramming, TellsTheNewFirmwareOnlyOnceItRuns)
{
    // Only the time the loader is listed after programming changes between cases.
    const ReturnCase &c = GetParam();
    SimConfig config = kvbWithOwnSettings();
    config.loaderOnReturnMs = c.loaderOnReturnMs;
    resetWorld(config);
    writeFile("KVBR2-1.6.bin", imageOf(8000));
    const RunResult result = run("update --file KVBR2-1.6.bin");
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
}

// 0 ms and 3000 ms both end in success. With 20000 ms the 15 s wait runs out, the run fails, and
// nothing is printed.
INSTANTIATE_TEST_SUITE_P(
    Cli, ReturnAfterProgramming,
    ::testing::Values(ReturnCase{"Straight", 0, ExitSuccess, "firmware 1.5 -> 1.6\n", ""},
                      ReturnCase{"ThroughItsLoader", 3000, ExitSuccess, "firmware 1.5 -> 1.6\n", ""},
                      ReturnCase{"LoaderBeyondTheWait", 20000, ExitFailed, "",
                                 "did not come back with its new firmware within 15 s"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CliCommandsTest, FailedProgrammingTellsStatusAndDetail)
{
    SimConfig config = kvbWithOwnSettings();
    // The controller never enters its loader. The error gives status 6 and detail 3, the same pair
    // UpdateHistory records for this fault.
    config.stayInApplication = true;
    resetWorld(config);
    writeFile("KVBR2-1.6.bin", imageOf(8000));
    const RunResult result = run("update --file KVBR2-1.6.bin");
    EXPECT_EQ(result.status, ExitFailed);
    EXPECT_NE(result.err.find("USB communication error. 3"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(status 6, detail 3)"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
}

// ---- another program using the controller -----------------------------------

// ---- the lock between programs, taken for real ----------------------------------

// A simulated controller of this test program's own, so its lock is shared
// with no other test running beside this one.
class CliLockTest : public CliCommandsTest {
protected:
    // The base setup runs first, for the folder and the working directory.
    void SetUp() override
    {
        CliCommandsTest::SetUp();
        // The controller gets the test program's own ID, so the lock file, named from "sim-" and
        // that ID, belongs to this controller alone.
        SimConfig config = kvbWithOwnSettings();
        config.id = testControllerId();
        resetWorld(config);
        // Turns private mode off, so the lock between programs is really taken.
        ControllerLock::setControllerPrivate(false);
    }
    void TearDown() override
    {
        // Private mode is set back, and the lock file removed, before the base TearDown leaves the
        // folder.
        ControllerLock::setControllerPrivate(true);
        std::remove(lockPath().c_str());
        CliCommandsTest::TearDown();
    }
    // The lock file for the current simulated controller's ID.
    static std::string lockPath() { return systemLockFile("sim-" + simController().config().id); }
};

TEST_F(CliLockTest, BusyControllerWithoutWaitingIsStatus4AndSendsNothing)
{
    // Another program holding the lock. It must really be taken, or the command would not find the
    // controller busy.
    ControllerLock otherProgram(lockPath());
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    // With --no-wait, a busy controller is refused at once, and no request goes out.
    const RunResult result = run("--no-wait info");
    EXPECT_EQ(result.status, ExitFailed);
    EXPECT_NE(result.err.find("busy"), std::string::npos) << result.err;
    EXPECT_EQ(simController().setFeatureCount(), 0);
}

TEST_F(CliLockTest, WaitingForABusyControllerEndsOnCtrlC)
{
    ControllerLock otherProgram(lockPath());
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    // Returns true from the fourth call on, so the program waits through three looks before it
    // sees the stop request.
    std::atomic<int> looks{0};
    const RunResult result = run("info", [&looks] { return ++looks > 3; });
    EXPECT_EQ(result.status, ExitFailed);
    EXPECT_NE(result.err.find("waiting"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
    // Interrupted while waiting, the program never sent a request.
    EXPECT_EQ(simController().setFeatureCount(), 0);
}

TEST_F(CliLockTest, ALockThatCannotBeUsedIsSaidPlainly)
{
    // Something planted where the lock belongs: the command runs, and says
    // that it runs without the lock.
    std::remove(lockPath().c_str());
    // A symbolic link where the lock file belongs. The command still succeeds, and standard error
    // says the lock cannot be used, naming its path.
    ASSERT_EQ(::symlink("/tmp/somewhere-else", lockPath().c_str()), 0);
    const RunResult result = run("info");
    EXPECT_EQ(result.status, ExitSuccess) << result.err;
    EXPECT_NE(result.err.find("ctrltool_cli: the lock the programs share for the controller "
                              "cannot be used (" + lockPath()),
              std::string::npos)
        << result.err;
}

// ---- an image file names the product it is for ------------------------------

struct ImageNameCase {
    // Also the test's name.
    const char *name;
    // The file's path. A part before the last '/' is created as a folder first.
    const char *file;
    // Adds --force to the command.
    bool force;
    std::optional<std::string> loaderVersion; // the loader's product read; unset: its own
    // The exit status the run must end with.
    int status;
    const char *errorMentions; // "" for a success
    bool restarted;            // the controller was sent into its loader
    bool downloaded;           // the image went to the loader
};

void PrintTo(const ImageNameCase &c, std::ostream *os) { *os << c.name; }

class ImageName : public CliCommandsTest, public ::testing::WithParamInterface<ImageNameCase> {};

TEST_P(ImageName, DecidesWhatIsWritten)
{
    // The case decides the file name, --force, and what the loader says its product is.
    const ImageNameCase &c = GetParam();
    SimConfig config = kvbWithOwnSettings();
    // Left unset, the simulator's own product read is used. An empty string makes the loader
    // answer zeros.
    config.loaderVersion = c.loaderVersion;
    resetWorld(config);
    // The characters before the last slash become the folder: "images/KVBR2/fw.bin" gives
    // "images/KVBR2".
    if (const char *slash = std::strrchr(c.file, '/'))
        makeFolder(std::string(c.file, slash).c_str());
    writeFile(c.file, imageOf(8000));
    const RunResult result =
        run(std::string("update --file ") + c.file + (c.force ? " --force" : ""));
    EXPECT_EQ(result.status, c.status) << result.err;
    // An empty errorMentions means a success is expected, so the output is checked instead.
    if (*c.errorMentions != '\0')
        EXPECT_NE(result.err.find(c.errorMentions), std::string::npos) << result.err;
    else
        EXPECT_EQ(result.out, "firmware 1.5 -> 1.6\n");

    // A restart shows as any EnterLoader request, a download as any DownloadHeader request.
    // onlyReads holds while every request is a status, ID or version read.
    bool restarted = false, downloaded = false, onlyReads = true;
    for (const SimReport &report : simController().setFeatureLog()) {
        restarted |= report[1] == kCmdEnterLoader;
        downloaded |= report[1] == kCmdDownloadHeader;
        onlyReads &= report[1] == kCmdReadStatus || report[1] == kCmdReadId
                     || report[1] == kCmdReadVersion;
    }
    EXPECT_EQ(restarted, c.restarted);
    EXPECT_EQ(downloaded, c.downloaded);
    // A refusal reads the status to learn the product, and writes nothing.
    if (c.status == ExitBadInput) {
        EXPECT_TRUE(onlyReads);
    }
}

// Only the file's own name is judged. "KVBR2-1.6.bin" and "KVBR2.bin" are accepted, while
// "KVBR21-..." and "KVBR2_SHOP-..." are refused. --force overrides the name, and a loader of
// another product, but not an unreadable loader product; in that case the controller was already
// restarted but nothing was downloaded.
INSTANTIATE_TEST_SUITE_P(
    Cli, ImageName,
    ::testing::Values(
        ImageNameCase{"RightProduct", "KVBR2-1.6.bin", false, {}, ExitSuccess, "", true, true},
        ImageNameCase{"RightProductInAFolder", "images/KVBR2.bin", false, {}, ExitSuccess, "", true,
                      true},
        // Only the file's own name counts, never a folder's.
        ImageNameCase{"ProductInTheFolderOnly", "images/KVBR2/fw.bin", false, {}, ExitBadInput,
                      "--force", false, false},
        ImageNameCase{"WrongProduct", "KVAR1-1.6.bin", false, {}, ExitBadInput,
                      "does not name this controller's firmware KVBR2", false, false},
        ImageNameCase{"AnotherRelease", "KVBR21-1.6.bin", false, {}, ExitBadInput,
                      "firmware KVBR2", false, false},
        ImageNameCase{"ACustomersImage", "KVBR2_SHOP-1.6.bin", false, {}, ExitBadInput,
                      "firmware KVBR2", false, false},
        ImageNameCase{"NoProductInTheName", "fw.bin", false, {}, ExitBadInput, "--force",
                      false, false},
        ImageNameCase{"WrongProductForced", "KVAR1-1.6.bin", true, {}, ExitSuccess, "", true,
                      true},
        // The loader answers zeros: as the window, "Product error . ".
        ImageNameCase{"UnreadableLoaderProduct", "KVBR2-1.6.bin", false, std::string(),
                      ExitFailed, "Product error . KVBR2: the loader did not tell its product",
                      true, false},
        ImageNameCase{"UnreadableLoaderProductForced", "KVAR1-1.6.bin", true, std::string(),
                      ExitFailed, "Product error . ", true, false},
        ImageNameCase{"LoaderOfAnotherProduct", "KVBR2-1.6.bin", false,
                      std::string("KVAR1.2018.11.14"), ExitFailed,
                      "Product error . KVAR1: the loader's product is not the one the image "
                      "file is named for (status 9, detail 12)",
                      true, false},
        ImageNameCase{"LoaderOfAnotherProductForced", "KVBR2-1.6.bin", true,
                      std::string("KVAR1.2018.11.14"), ExitSuccess, "", true, true}),
    [](const ::testing::TestParamInfo<ImageNameCase> &info) { return info.param.name; });

// ---- the station history --------------------------------------------------

class StationHistory : public CliCommandsTest {
protected:
    // Under the temporary folder, since SetUp made it the state home.
    std::string historyFile() const { return path("ctrltool/history.sqlite"); }

    std::vector<HistoryEntry> entries() const
    {
        std::vector<HistoryEntry> found;
        std::string error;
        // A failed read marks the test failed, and whatever was found is still returned.
        EXPECT_TRUE(HistoryStore(historyFile()).read(found, "", error)) << error;
        return found;
    }
};

struct UpdateHistoryCase {
    const char *name;
    // Optional change to the simulated controller before the update.
    std::function<void(SimConfig &)> fault;
    int exitStatus;
    // The outcome text stored in the entry.
    const char *outcome;
    // The stored status and detail, as the program reports them.
    int status;
    int detail;
    // The firmware after the update; empty for every failure here.
    const char *after;
};

void PrintTo(const UpdateHistoryCase &c, std::ostream *os) { *os << c.name; }

class UpdateHistory : public StationHistory,
                      public ::testing::WithParamInterface<UpdateHistoryCase> {};

// Every update that reaches the controller leaves exactly one entry, whether or not it succeeded.
TEST_P(UpdateHistory, RecordsHowTheUpdateEnded)
{
    const UpdateHistoryCase &c = GetParam();
    SimConfig config = kvbWithOwnSettings();
    if (c.fault)
        c.fault(config);
    resetWorld(config);
    writeFile("KVBR2-1.6.bin", imageOf(8000));
    const RunResult result = run("update --file KVBR2-1.6.bin");
    EXPECT_EQ(result.status, c.exitStatus) << result.err;

    const std::vector<HistoryEntry> found = entries();
    ASSERT_EQ(found.size(), 1u);
    const HistoryEntry &e = found[0];
    EXPECT_EQ(e.program, "ctrltool_cli");
    EXPECT_EQ(e.action, "update");
    EXPECT_EQ(e.controllerId, testControllerId());
    EXPECT_EQ(e.product, "KVBR2");
    EXPECT_EQ(e.firmwareBefore, "1.5");
    EXPECT_EQ(e.firmwareAfter, c.after);
    EXPECT_EQ(e.outcome, c.outcome);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.detail, c.detail);
    // The stored time must lie past a fixed bound.
    EXPECT_GT(e.time, 1700000000);
}

// Only a success stores the new firmware, 1.6. Each fault stores its own status and detail pair,
// which the error messages also show.
INSTANTIATE_TEST_SUITE_P(
    Cli, UpdateHistory,
    ::testing::Values(
        UpdateHistoryCase{"Updated", {}, ExitSuccess, "updated", 64, 0, "1.6"},
        UpdateHistoryCase{"LoaderNeverSeen", [](SimConfig &c) { c.stayInApplication = true; },
                          ExitFailed, "failed", 6, 3, ""},
        UpdateHistoryCase{"LoaderProductUnread", [](SimConfig &c) { c.loaderVersion = ""; },
                          ExitFailed, "failed", 9, 0, ""},
        UpdateHistoryCase{"ReadBackDiffers", [](SimConfig &c) { c.corruptReadBackIndex = 17; },
                          ExitFailed, "failed", 6, 9, ""}),
    [](const ::testing::TestParamInfo<UpdateHistoryCase> &info) { return info.param.name; });

TEST_F(StationHistory, ARefusedImageIsNoUpdate)
{
    // A file named for another product is refused before any transfer.
    writeFile("KVAR1.bin", imageOf(8000));
    EXPECT_EQ(run("update --file KVAR1.bin").status, ExitBadInput);
    // A refused image leaves no entry.
    EXPECT_TRUE(entries().empty());
}

// Three runs, each on a fresh controller, and their entries come back in the order they ran.
TEST_F(StationHistory, RecordsEveryLineTestVerdict)
{
    EXPECT_EQ(run("test-lines").status, ExitSuccess);
    SimConfig broken = kvbWithOwnSettings();
    broken.brokenTx = 7;
    resetWorld(broken);
    EXPECT_EQ(run("test-lines").status, ExitBrokenLines);
    SimConfig neverReady = kvbWithOwnSettings();
    // Status replies never report a frame ready.
    neverReady.replyOverride = [](std::uint8_t command, int, SimReport &reply) {
        if (command == kCmdReadStatus)
            reply[10] = 0;
    };
    resetWorld(neverReady);
    EXPECT_EQ(run("test-lines").status, ExitFailed);

    const std::vector<HistoryEntry> found = entries();
    ASSERT_EQ(found.size(), 3u);
    for (const HistoryEntry &e : found) {
        EXPECT_EQ(e.action, "test-lines");
        EXPECT_EQ(e.controllerId, testControllerId());
        EXPECT_EQ(e.product, "KVBR2");
        EXPECT_EQ(e.firmwareBefore, "1.5");
    }
    EXPECT_EQ(found[0].outcome, "passed");
    EXPECT_EQ(found[0].silentLines, "");
    EXPECT_EQ(found[1].outcome, "lines silent");
    // The entry keeps the exit status the run returned.
    EXPECT_EQ(found[1].status, ExitBrokenLines);
    // The silent lines are stored as they were reported.
    EXPECT_EQ(found[1].silentLines, "TX 7");
    EXPECT_EQ(found[2].outcome, "no test frame");
    EXPECT_EQ(found[2].status, ExitFailed);

    // The JSON list, filtered to this controller, shows the silent lines.
    const RunResult listed = run("history --json --device " + testControllerId());
    ASSERT_EQ(listed.status, ExitSuccess) << listed.err;
    EXPECT_NE(listed.out.find("\"silent_lines\":\"TX 7\""), std::string::npos) << listed.out;
    // An ID that no entry has lists nothing.
    EXPECT_EQ(run("history --device 99999999").out, "");
}

TEST_F(StationHistory, ADamagedFileIsOneLineAndTheTestKeepsItsResult)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("ctrltool"))));
    // 4096 bytes that are not a database where the history file belongs.
    writeFile("ctrltool/history.sqlite", std::string(4096, 'z'));
    SimConfig broken = kvbWithOwnSettings();
    broken.brokenTx = 7;
    resetWorld(broken);
    const RunResult result = run("test-lines");
    // The broken file does not change the verdict, its status or its output.
    EXPECT_EQ(result.status, ExitBrokenLines);
    EXPECT_EQ(result.out, "broken-line test: TX 7 did not respond\n");
    // One line of standard error explains the problem: the entry waits in a pending file beside
    // the history.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("history: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ctrltool/history.sqlite: file is not a database; the entry waits in "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("history.sqlite.pending and goes in with the next one stored"),
              std::string::npos)
        << result.err;

    // Reading the damaged history fails and says why.
    const RunResult listed = run("history");
    EXPECT_EQ(listed.status, ExitFailed);
    EXPECT_NE(listed.err.find("not a database"), std::string::npos) << listed.err;
}

TEST_F(StationHistory, AnInterruptedTestIsStoredAsInterruptedWithItsController)
{
    // The same stop request as InterruptedTestSwitchesTheDriveBack, here also checking the
    // history.
    const RunResult result =
        run("test-lines", [] { return simController().settings().testMode == 1; });
    EXPECT_EQ(result.status, ExitFailed);
    // The message says the test drive was switched back before the test ended.
    EXPECT_EQ(result.err, "ctrltool_cli: interrupted by a signal: the broken-line test (a test "
                          "drive left on was switched back first) ended at its next transfer\n");
    const std::vector<HistoryEntry> found = entries();
    ASSERT_EQ(found.size(), 1u);
    // Stored with the controller's ID and the exit status.
    EXPECT_EQ(found[0].outcome, "interrupted");
    EXPECT_EQ(found[0].controllerId, testControllerId());
    EXPECT_EQ(found[0].status, ExitFailed);
}

// ---- a signal ends a command at its next transfer ---------------------------

TEST_F(CliCommandsTest, ASignalDuringAFrameEndsItAtTheNextTransfer)
{
    // Asked to stop after the status read: the frame's first transfer is
    // the last one.
    const RunResult result = run("frame raw", [] { return simController().setFeatureCount() > 1; });
    // The interruption ends the command as a failure.
    EXPECT_EQ(result.status, ExitFailed);
    // The refused transfer is the signal's doing: one line, naming the frame.
    EXPECT_EQ(result.err, "ctrltool_cli: interrupted by a signal: the raw frame read ended at its "
                          "next transfer\n");
    // Nothing is printed for a frame that was stopped.
    EXPECT_TRUE(result.out.empty());
    // At most three replies were read before the stop took effect.
    EXPECT_LE(simController().getFeatureCount(), 3);
}

TEST_F(CliCommandsTest, ASignalWaitsForTheProgrammingsEnd)
{
    // An 8000-byte image, so a complete programming stores 8000 bytes.
    writeFile("KVBR2-1.6.bin", imageOf(8000));
    // Asked to stop as soon as the loader is there.
    const RunResult result = run("update --file KVBR2-1.6.bin",
                                 [] { return simController().setFeatureLog().size() > 3; });
    EXPECT_EQ(result.status, ExitFailed);
    EXPECT_NE(result.err.find("ctrltool_cli: interrupted by a signal: the update (a firmware "
                              "programming under way ran to its end first) ended at its next "
                              "transfer\n"),
              std::string::npos)
        << result.err;
    // Only the interruption line is printed; the return wait adds no second line.
    EXPECT_EQ(result.err.find("did not come back"), std::string::npos) << "a second line";
    // The whole image is in place all the same.
    EXPECT_EQ(simController().storedImage().size(), 8000u);
}

} // namespace
