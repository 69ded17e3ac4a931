// The built ctrltool_cli_sim run as a process, as a production line's script
// runs ctrltool_cli. What it prints is checked against the simulated
// controller's own arithmetic, written out here again, and what it sent
// against the simulator's request log.
#include "sharing/ControllerLock.h"
#include "transport/ControllerLockName.h"
#include "tests/cli/CliProgram.h"
#include "tests/update/FirmwareServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <tuple>

#include <sys/stat.h>

namespace {

// Every test here runs the simulated binary. describeController sets the simulated controller's
// environment before run or start.
class CliSimProgramTest : public CliProgramTest {
protected:
    CliSimProgramTest() : CliProgramTest(CTRLTOOL_CLI_SIM) {}

    // The command bytes of the reports sent, each run of repeats as one:
    // the order of the steps without counting the polls.
    std::vector<std::string> stepsSent() const
    {
        std::vector<Report> reports;
        EXPECT_TRUE(requestsSent(reports));
        std::vector<std::string> steps;
        for (const Report &r : reports) {
            std::string step;
            // Byte 1 of each report is its command byte; for a drive report, byte 2 tells which
            // drive step it is.
            switch (r[1]) {
            case 0x50: step = "status"; break;
            case 0x3F: step = "drive " + std::to_string(r[2]); break;
            case 0x55: step = "test frame"; break;
            default: step = "command " + std::to_string(r[1]); break;
            }
            // Consecutive equal steps collapse, so status, status, status, drive 1 becomes
            // {"status", "drive 1"}.
            if (steps.empty() || steps.back() != step)
                steps.push_back(step);
        }
        return steps;
    }

    void expectNothingSent() const
    {
        std::vector<Report> reports;
        // A missing log is itself a failure, so a run that never got as far as writing its log
        // cannot pass as having sent nothing.
        ASSERT_TRUE(requestsSent(reports)) << "the run left no request log";
        EXPECT_TRUE(reports.empty()) << reports.size() << " reports were sent";
    }
};

// Splits on single spaces and drops empty parts: "info  --help" gives {"info", "--help"}.
QStringList split(const char *arguments)
{
    return QString::fromLatin1(arguments).split(' ', Qt::SkipEmptyParts);
}

// ---- info -------------------------------------------------------------------

TEST_F(CliSimProgramTest, InfoAsJsonTellsWhatTheControllerReports)
{
    // An ID of this program's own, but not the one it describes by default.
    const std::string id = testControllerId(7);
    describeController({"SIM_PRODUCT=KVB", "SIM_FIRMWARE=2.7", "SIM_ID=" + id, "SIM_FPS=90",
                        "SIM_UART=3", "SIM_TOUCH_POINTS=5"});
    // tx 142 and rx 80 are the same electrode counts the KVB frame cases use for its grid size.
    const Result result = run({"info", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    QJsonParseError error{};
    const QJsonObject info =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
    EXPECT_EQ(info["product"].toString(), "KVBR2");
    EXPECT_EQ(info["firmware"].toString(), "2.7");
    EXPECT_EQ(info["touch_points"].toInt(-1), 5);
    EXPECT_EQ(info["tx"].toInt(-1), 142);
    EXPECT_EQ(info["rx"].toInt(-1), 80);
    EXPECT_EQ(info["id"].toString().toStdString(), id);
    EXPECT_EQ(info["report_rate"].toInt(-1), 90);
    EXPECT_EQ(info["uart"].toInt(-1), 3);
    EXPECT_EQ(info["touch_enabled"], QJsonValue(true));
    EXPECT_EQ(info["filter"].toInt(-1), 1);
    // Exactly one newline: the whole object on a single line, so a script can read it with one
    // line read.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << "one object, one line";
}

TEST_F(CliSimProgramTest, InfoAsLines)
{
    const std::string id = testControllerId(42);
    describeController({"SIM_PRODUCT=KVA", "SIM_FIRMWARE=1.9", "SIM_ID=" + id});
    // Each line is searched for on its own, so their order in the output is not pinned, only their
    // presence and exact text.
    const Result result = run({"info"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string idLine = "ID: " + id + "\n";
    for (const char *line : {"product: KVAR1\n", "firmware: 1.9\n", "electrodes: TX 56, RX 96\n",
                             idLine.c_str(), "report rate: 120 FPS\n", "touch reporting: on\n"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << " in\n" << result.out;
}

// ---- frames, cell for cell against the simulator's patterns -----------------

struct FrameCase {
    // product is the SIM_PRODUCT value; tx and rx are the frame's columns and rows; frame is the
    // argument passed to the frame command.
    const char *product;
    int tx;
    int rx;
    const char *frame;
};

// Names each parameterised case by product and frame in gtest's output instead of a byte dump.
void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.product << " " << c.frame; }

class FrameCsv : public CliSimProgramTest, public ::testing::WithParamInterface<FrameCase> {};

// The simulator's frames: raw cell (7 t + 3 r + 40) mod 256; threshold cell
// (t + 2 r) mod 26 - 3 with t and r counted from 1 past the border.
std::string expectedCsv(const FrameCase &c)
{
    // Rows are RX and columns TX, comma-separated with a newline per row. A raw cell at t 2, r 1
    // is 14 + 3 + 40 = 57. A threshold cell at t 0, r 0 is (1 + 2) mod 26 - 3 = 0, and at t 23, r
    // 0 it is 26 mod 26 - 3 = -3, so threshold values can be negative.
    std::string text;
    for (int r = 0; r < c.rx; ++r) {
        for (int t = 0; t < c.tx; ++t) {
            if (t > 0)
                text += ',';
            const int value = std::string(c.frame) == "raw"
                                  ? (7 * t + 3 * r + 40) % 256
                                  : ((t + 1) + 2 * (r + 1)) % 26 - 3;
            text += std::to_string(value);
        }
        text += '\n';
    }
    return text;
}

// The whole output must equal the computed grid, so a missing row, an extra header or a transposed
// grid all fail.
TEST_P(FrameCsv, MatchesTheSimulatorsPattern)
{
    describeController({std::string("SIM_PRODUCT=") + GetParam().product});
    const Result result = run({"frame", GetParam().frame});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expectedCsv(GetParam()));
}

// Every product's threshold frame is checked, and raw frames for two grid shapes.
INSTANTIATE_TEST_SUITE_P(Cli, FrameCsv,
                         ::testing::Values(FrameCase{"KVB", 142, 80, "raw"},
                                           FrameCase{"KVB", 142, 80, "threshold"},
                                           FrameCase{"KVM", 24, 48, "raw"},
                                           FrameCase{"KVM", 24, 48, "threshold"},
                                           FrameCase{"KVA", 56, 96, "threshold"}));

// The picture a failure ticket carries: a PNG any reader decodes, the
// window's 800 x 600 grid, each cell the grey of its CSV value.
TEST_F(CliSimProgramTest, FrameAsPngIsTheGridOfTheCsvValues)
{
    // The PNG must not change what goes to standard output: the CSV stays byte for byte as without
    // --png.
    describeController({"SIM_PRODUCT=KVM"});
    const Result result = run({"frame", "raw", "--png", "frame.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expectedCsv(FrameCase{"KVM", 24, 48, "raw"})) << "the CSV as ever";
    const QImage picture(workPath("frame.png"), "PNG");
    ASSERT_FALSE(picture.isNull()) << "no PNG written, or one that does not decode";
    ASSERT_EQ(picture.size(), QSize(800, 600));
    // Cell centres: TX 5 maps to 5 * 800 / 24 = 166, plus 16 gives 182 in a cell 33 wide; RX 10
    // maps to 10 * 600 / 48 = 125, plus 6 gives 131 in a cell 12.5 high. There the grey is 35 + 30
    // + 40 = 105.
    for (const auto &[tx, rx] : {std::pair{0, 0}, std::pair{5, 10}, std::pair{23, 47}}) {
        const int value = (7 * tx + 3 * rx + 40) % 256;
        const QPoint centre(tx * 800 / 24 + 16, rx * 600 / 48 + 6);
        EXPECT_EQ(picture.pixelColor(centre), QColor(value, value, value)) << tx << "," << rx;
    }

    // A file that cannot be written is a failure named in one line; the
    // CSV is already out.
    const Result refused = run({"frame", "threshold", "--png", "no-such-dir/frame.png"});
    // Status 4 even though the CSV was printed: the failed write decides the exit status.
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.err, "ctrltool_cli_sim: cannot write the picture 'no-such-dir/frame.png': "
                           "No such file or directory\n");
}

// The test's difference picture with the silent line framed in red, and
// no other line marked.
TEST_F(CliSimProgramTest, TestLinesAsPngMarksTheSilentLine)
{
    // SIM_BROKEN_TX=7 makes the simulator leave TX 7 silent, and the test ends with status 1 and
    // names it.
    describeController({"SIM_PRODUCT=KVM", "SIM_BROKEN_TX=7"});
    const Result result = run({"test-lines", "--png", "test.png"});
    ASSERT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "broken-line test: TX 7 did not respond\n");
    const QImage picture(workPath("test.png"), "PNG");
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.size(), QSize(800, 600));
    const QColor red(255, 0, 0);
    // TX 7's column spans x 233 to 265. Both edges must be red and the middle, 249, not. TX 8
    // starts at 266, right after the frame, and must not be red.
    const int left7 = 7 * 800 / 24, right7 = 8 * 800 / 24;
    for (const int y : {100, 300, 590}) {
        EXPECT_EQ(picture.pixelColor(left7, y), red) << y;
        EXPECT_EQ(picture.pixelColor(right7 - 1, y), red) << y;
        EXPECT_NE(picture.pixelColor((left7 + right7) / 2, y), red) << "the cells stay readable";
        for (const int tx : {6, 8})
            EXPECT_NE(picture.pixelColor(tx * 800 / 24, y), red) << "TX " << tx;
    }
}

// ---- the broken-line test ---------------------------------------------------

struct LinesCase {
    // controller lists the simulator settings, with the product at index 0 and any broken TX at
    // index 1. The JSON test reads them by those positions.
    const char *name;
    std::vector<std::string> controller;
    int status;
    const char *printed;
};

// Cases are named by name alone, which also becomes the test name through the generator below.
void PrintTo(const LinesCase &c, std::ostream *os) { *os << c.name; }

class TestLines : public CliSimProgramTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(TestLines, NameTheLinesThatDidNotRespond)
{
    describeController(GetParam().controller);
    const Result result = run({"test-lines"});
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_EQ(result.out, GetParam().printed);
    // The ID for the station history first, so an interrupted test still
    // knows whose it was; then the Raw Graph's order: drive 1, polls, a
    // frame, drive 2, polls, a frame.
    const std::vector<std::string> expected = {"status", "command 87", "drive 1", "status",
                                               "test frame", "drive 2", "status", "test frame"};
    // The same sequence whether lines are broken or not: the broken-line test never cuts its steps
    // short. "command 87" is the byte 0x57 the loader test names kReadId.
    EXPECT_EQ(stepsSent(), expected);
}

// The lambda turns each case's name into its test name, for example
// TestLines.NameTheLinesThatDidNotRespond/BrokenTx7.
INSTANTIATE_TEST_SUITE_P(
    Cli, TestLines,
    ::testing::Values(LinesCase{"AllRespond", {"SIM_PRODUCT=KVB"}, 0,
                                "broken-line test: all lines respond\n"},
                      LinesCase{"BrokenTx7", {"SIM_PRODUCT=KVB", "SIM_BROKEN_TX=7"}, 1,
                                "broken-line test: TX 7 did not respond\n"},
                      LinesCase{"BrokenLastTxOfKvm", {"SIM_PRODUCT=KVM", "SIM_BROKEN_TX=23"}, 1,
                                "broken-line test: TX 23 did not respond\n"}),
    [](const ::testing::TestParamInfo<LinesCase> &info) { return info.param.name; });

// The verdict a script reads: every key there, the silent lines as numbers,
// the controller named, the status the run ends with; nothing else on
// standard output.
TEST_P(TestLines, AsJsonNameTheSilentLinesAndTheController)
{
    describeController(GetParam().controller);
    // The start and end of the run bound the verdict's time, read as ISO 8601, to the second.
    const std::time_t before = std::time(nullptr);
    const Result result = run({"test-lines", "--json"});
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
    const QJsonObject verdict = document.object();
    const bool broken = GetParam().status == 1;
    EXPECT_EQ(verdict["command"].toString(), "test-lines");
    EXPECT_EQ(verdict["verdict"].toString(), broken ? "lines silent" : "passed");
    QJsonArray silentTx;
    if (broken)
        silentTx.append(std::stoi(GetParam().controller[1].substr(std::strlen("SIM_BROKEN_TX="))));
    EXPECT_EQ(verdict["silent_tx"].toArray(), silentTx) << result.out;
    EXPECT_EQ(verdict["silent_rx"].toArray(), QJsonArray()) << result.out;
    EXPECT_EQ(verdict["id"].toString().toStdString(), ownControllerId());
    // substr(12) drops "SIM_PRODUCT=", leaving for example "KVB", which must equal the first three
    // letters of "KVBR2".
    EXPECT_EQ(verdict["product"].toString().left(3), GetParam().controller[0].substr(12).c_str());
    EXPECT_FALSE(verdict["firmware"].toString().isEmpty()) << result.out;
    EXPECT_EQ(verdict["status"].toInt(), GetParam().status);
    EXPECT_TRUE(verdict["error"].isNull());
    const QDateTime time = QDateTime::fromString(verdict["time"].toString(), Qt::ISODate);
    ASSERT_TRUE(time.isValid()) << result.out;
    EXPECT_GE(time.toSecsSinceEpoch(), before);
    EXPECT_LE(time.toSecsSinceEpoch(), std::time(nullptr));
}

// ---- update from an image file -------------------------------------------------

QByteArray firmwareBytes(int count)
{
    // The i / 256 term shifts the sequence by one every 256 bytes: byte 0 is 0 and byte 256 is 1.
    // A block written at a wrong offset therefore does not reproduce the right bytes.
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>((i * 31 + i / 256) & 0xFF);
    return bytes;
}

// imageWithTrailer appends the trailer the program checks. With rightTrailer false, one trailer
// byte gets a flipped bit so that check fails.
QByteArray asImageFile(const QByteArray &firmware, bool rightTrailer = true)
{
    std::vector<unsigned char> bytes(firmware.begin(), firmware.end());
    std::vector<unsigned char> image = imageWithTrailer(bytes);
    if (!rightTrailer)
        image[image.size() - 20] ^= 0x01; // a marker byte
    return QByteArray(reinterpret_cast<const char *>(image.data()),
                      static_cast<qsizetype>(image.size()));
}

TEST_F(CliSimProgramTest, UpdateFromAFileProgramsTheImageAndTellsTheVersions)
{
    describeController({"SIM_PRODUCT=KVB", "SIM_FIRMWARE=1.5", "SIM_NEXT_FIRMWARE=2.0"});
    const QByteArray firmware = firmwareBytes(9000);
    writeWorkFile("KVBR2-2.0.bin", asImageFile(firmware));
    // The file is named for the controller's product and the new version; the only other naming
    // test shows a KVAR1 name refused on a KVB.
    const Result result = run({"update", "--file", "KVBR2-2.0.bin"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "firmware 1.5 -> 2.0\n");
    // Progress goes to standard error. Standard output carries only the one result line a script
    // reads.
    EXPECT_NE(result.err.find("writing"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("reading back"), std::string::npos) << result.err;

    // The loader got the firmware without its trailer: the header's length,
    // then the bytes 60 a block.
    std::vector<Report> reports;
    ASSERT_TRUE(requestsSent(reports));
    QByteArray written;
    std::uint32_t announced = 0;
    // Report 0x0B carries a 32-bit little-endian length in bytes 4 to 7. Each 0x0C report carries
    // 60 payload bytes from byte 4.
    for (const Report &r : reports) {
        if (r[1] == 0x0B)
            announced = r[4] | r[5] << 8 | r[6] << 16 | static_cast<std::uint32_t>(r[7]) << 24;
        if (r[1] == 0x0C)
            written.append(reinterpret_cast<const char *>(r.data()) + 4, 60);
    }
    EXPECT_EQ(announced, static_cast<std::uint32_t>(firmware.size()));
    // Blocks are whole, so the written length rounds up to a multiple of 60: 9000 bytes are 150
    // full blocks. The check after it compares only the firmware's length of them.
    ASSERT_EQ(written.size(), (firmware.size() + 59) / 60 * 60);
    EXPECT_EQ(written.left(firmware.size()), firmware);
}

// The versions before and after and the outcome in one object; a failure
// is still an object, with the failure line beside it on standard error.
TEST_F(CliSimProgramTest, UpdateAsJsonTellsBeforeAfterAndOutcome)
{
    describeController({"SIM_PRODUCT=KVB", "SIM_FIRMWARE=1.5", "SIM_NEXT_FIRMWARE=2.0"});
    writeWorkFile("KVBR2-2.0.bin", asImageFile(firmwareBytes(9000)));
    const Result updated = run({"update", "--json", "--file", "KVBR2-2.0.bin"});
    ASSERT_EQ(updated.status, 0) << updated.err;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(updated.out)).object();
    EXPECT_EQ(object["command"].toString(), "update");
    EXPECT_EQ(object["outcome"].toString(), "updated");
    EXPECT_EQ(object["before"].toString(), "1.5");
    EXPECT_EQ(object["after"].toString(), "2.0");
    EXPECT_EQ(object["product"].toString(), "KVBR2");
    EXPECT_EQ(object["id"].toString().toStdString(), ownControllerId());
    EXPECT_EQ(object["status"].toInt(), 0);
    EXPECT_TRUE(object["error"].isNull());

    // The same image again on a controller set to fail the transfer: the outcome must be a failure
    // object, not missing output.
    describeController({"SIM_PRODUCT=KVB", "SIM_FIRMWARE=1.5", "SIM_FAIL_TRANSFER=80"});
    const Result failed = run({"update", "--json", "--file", "KVBR2-2.0.bin"});
    EXPECT_EQ(failed.status, 4) << failed.err;
    const QJsonObject failure = QJsonDocument::fromJson(QByteArray::fromStdString(failed.out)).object();
    EXPECT_EQ(failure["outcome"].toString(), "failed") << failed.out;
    EXPECT_EQ(failure["before"].toString(), "1.5");
    EXPECT_TRUE(failure["after"].isNull());
    EXPECT_EQ(failure["status"].toInt(), 4);
    const std::string error = failure["error"].toString().toStdString();
    ASSERT_FALSE(error.empty());
    // The last prefixed line on standard error must carry the same message as the object's error
    // field, so the two cannot drift apart.
    EXPECT_EQ(failed.err.substr(failed.err.rfind("ctrltool_cli_sim: ")),
              "ctrltool_cli_sim: " + error + "\n");
}

struct RefusedImageCase {
    const char *name;
    // When empty, no file is written and the run meets a missing file.
    std::function<QByteArray()> content; // no file when empty
    const char *errorMentions;
};

void PrintTo(const RefusedImageCase &c, std::ostream *os) { *os << c.name; }

class RefusedImage : public CliSimProgramTest,
                     public ::testing::WithParamInterface<RefusedImageCase> {};

// A refused image ends with status 2 and a message naming the file, prints nothing on standard
// output, and never reaches the controller.
TEST_P(RefusedImage, IsStatus2AndNothingIsSent)
{
    describeController({"SIM_PRODUCT=KVB"});
    if (GetParam().content)
        writeWorkFile("fw.bin", GetParam().content());
    const Result result = run({"update", "--file", "fw.bin"});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("fw.bin"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(GetParam().errorMentions), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    expectNothingSent();
}

// The 32 subtracted make the written files 6826 and 122540 bytes long, the sizes the error
// messages must name.
INSTANTIATE_TEST_SUITE_P(
    Cli, RefusedImage,
    ::testing::Values(
        RefusedImageCase{"WrongTrailer", [] { return asImageFile(firmwareBytes(9000), false); },
                         "trailer is wrong"},
        RefusedImageCase{"TooShort", [] { return asImageFile(firmwareBytes(6826 - 32)); },
                         "6826 bytes is not an image size"},
        RefusedImageCase{"TooLong", [] { return asImageFile(firmwareBytes(122540 - 32)); },
                         "122540 bytes is not an image size"},
        RefusedImageCase{"Missing", {}, "cannot be read"}),
    [](const ::testing::TestParamInfo<RefusedImageCase> &info) { return info.param.name; });

// ---- update from the firmware server ---------------------------------------------

class CliServerUpdateTest : public CliSimProgramTest {
protected:
    // The base SetUp runs first. A server that did not start ends the test before any file is
    // written. The configuration points the program at this server and its CA file.
    void SetUp() override
    {
        CliSimProgramTest::SetUp();
        ASSERT_TRUE(server_.started()) << "the test firmware server did not start";
        writeWorkFile("kvctrl.conf",
                      QByteArray::fromStdString("FW_SERVER_HOST=" + server_.host() + "\n"
                                                + "FW_SERVER_CA_FILE=" + server_.caFile()
                                                + "\n"));
        describeController({"SIM_PRODUCT=KVB", "SIM_FIRMWARE=1.5", "SIM_NEXT_FIRMWARE=1.6"});
    }

    // The local firmware server; each test sets its replies and then reads back what the program
    // asked.
    FirmwareServer server_;
};

TEST_F(CliServerUpdateTest, NewerFirmwareIsProgrammed)
{
    server_.setReply("VERSION", R"({"ver":"1.6"})");
    const std::vector<unsigned char> image =
        imageWithTrailer(patternBytes(8000));
    server_.setReply("FIRMWARE", "{\"data\":\"" + imageText(image) + "\"}");
    const Result result = run({"update"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "firmware 1.5 -> 1.6\n");
    const std::vector<FirmwareServer::Received> asked = server_.received();
    // Exactly two requests: the version check naming product line and release, then the firmware
    // download.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].body.find("REQ:VERSION,PRODUCTLINE:KVB,PRODUCTRELEASE:R2"),
              std::string::npos)
        << asked[0].body;
    EXPECT_NE(asked[1].body.find("REQ:FIRMWARE"), std::string::npos) << asked[1].body;
}

TEST_F(CliServerUpdateTest, TheSameVersionIsLeftAlone)
{
    // When the server's version equals the controller's, only the status read reaches the
    // controller; no image is requested or written.
    server_.setReply("VERSION", R"({"ver":"1.5"})");
    const Result result = run({"update"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "firmware 1.5 is up to date\n");
    const std::vector<std::string> expected = {"status"};
    EXPECT_EQ(stepsSent(), expected);

    // As JSON it still names the controller, and nothing is written.
    const Result json = run({"update", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(object["outcome"].toString(), "up to date");
    EXPECT_EQ(object["before"].toString(), "1.5");
    EXPECT_EQ(object["after"].toString(), "1.5");
    EXPECT_EQ(object["id"].toString().toStdString(), ownControllerId());
    // The JSON run adds the ID read ("command 87") so it can name the controller; still nothing is
    // written.
    const std::vector<std::string> read = {"status", "command 87"};
    EXPECT_EQ(stepsSent(), read);
}

TEST_F(CliServerUpdateTest, AnImageWithAWrongTrailerFailsWithItsCodes)
{
    server_.setReply("VERSION", R"({"ver":"1.6"})");
    std::vector<unsigned char> image = imageWithTrailer(patternBytes(8000));
    // One bit of the last byte is flipped so the trailer check fails on a downloaded image too.
    image.back() ^= 0x10;
    server_.setReply("FIRMWARE", "{\"data\":\"" + imageText(image) + "\"}");
    const Result result = run({"update"});
    EXPECT_EQ(result.status, 4);
    // Both the message and the status and detail codes must appear on standard error.
    EXPECT_NE(result.err.find("network error. 11"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(status 5, detail 11)"), std::string::npos) << result.err;
}

// ---- bad usage and bad input ---------------------------------------------------

struct BadInputCase {
    const char *arguments;
    const char *errorMentions;
};

void PrintTo(const BadInputCase &c, std::ostream *os) { *os << c.arguments; }

class BadInput : public CliSimProgramTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, IsOneLineStatus2AndNothingSent)
{
    describeController({"SIM_PRODUCT=KVB"});
    // A configuration whose left edge value, 101, lies outside the allowed 0 to 100, for the
    // "params load wide.conf" case.
    writeWorkFile("wide.conf", "EDGE_ENHANCE_ENABLE=1\nEDGE_ENHANCE_LEFT=101\n"
                               "EDGE_ENHANCE_RIGHT=0\nEDGE_ENHANCE_TOP=0\nEDGE_ENHANCE_BOTTOM=0\n");
    const Result result = run(split(GetParam().arguments));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("ctrltool_cli_sim: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(GetParam().errorMentions), std::string::npos) << result.err;
    // One newline on standard error: a single failure line, no usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    expectNothingSent();
}

// Each case's expected text is looked for inside the error line, not matched against the whole of
// it.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadInput,
    ::testing::Values(BadInputCase{"calibrate", "unknown command 'calibrate'"},
                      BadInputCase{"frame touches", "unknown frame 'touches'"},
                      BadInputCase{"frame", "raw or threshold"},
                      BadInputCase{"set threshold 31", "out of range 4..30"},
                      BadInputCase{"set threshold 3", "out of range 4..30"},
                      BadInputCase{"set filter 3", "not a filter"},
                      BadInputCase{"set touch 1", "not on or off"},
                      BadInputCase{"set size 301 --layout base", "exceeds the supported range"},
                      BadInputCase{"set size 12a --layout base", "not a foil size"},
                      BadInputCase{"set size 120", "--layout base or side is required"},
                      BadInputCase{"info --verbose", "unknown option '--verbose'"},
                      BadInputCase{"params load none.conf", "'none.conf': cannot be read"},
                      BadInputCase{"params load wide.conf", "Integer range from 0 to 100"},
                      BadInputCase{"params export no/such/dir/p.conf", "cannot be written"}));

// ---- help ---------------------------------------------------------------------

class Help : public CliSimProgramTest, public ::testing::WithParamInterface<const char *> {};

// Help ends with status 0, starts with the usage line, mentions the exit statuses, and sends no
// report.
TEST_P(Help, IsPrintedWithoutTouchingTheController)
{
    describeController({"SIM_PRODUCT=KVB"});
    const Result result = run(split(GetParam()));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Usage: ctrltool_cli_sim ", 0), 0u) << result.out;
    const QStringList words = split(GetParam());
    // For a command's help, the command's own name must appear in the text as well.
    if (words.size() > 1) {
        EXPECT_NE(result.out.find(words[0].toStdString()), std::string::npos) << result.out;
    }
    EXPECT_NE(result.out.find("Exit status"), std::string::npos) << result.out;
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Cli, Help,
                         ::testing::Values("--help", "info --help", "frame --help",
                                           "test-lines --help", "set --help", "params --help",
                                           "update --help", "set size --help", "list --help"));

// ---- the controller's absence and another program using it -------------------------

TEST_F(CliSimProgramTest, NoControllerIsStatus3)
{
    // SIM_UNPLUG_MS=0 leaves the simulator with no controller attached from the start.
    describeController({"SIM_UNPLUG_MS=0"});
    const Result result = run({"info"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "ctrltool_cli_sim: no controller found: check the USB cable and that the "
                          "udev rule 70-ctrltool.rules is installed; 'ctrltool_cli_sim list' shows "
                          "what is attached\n");
    EXPECT_TRUE(result.out.empty());
}

TEST_F(CliSimProgramTest, ASecondProgramWaitsOrSaysTheControllerIsBusy)
{
    describeController({"SIM_PRODUCT=KVB"});
    // The other program: this test, holding the lock the window's controller
    // thread and every run of the command-line program take.
    ControllerLock::setControllerPrivate(false);
    // The same lock path the program derives from the simulated controller's ID. Taking it here
    // makes the controller busy for every run.
    ControllerLock otherProgram(systemLockFile("sim-" + ownControllerId()));
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);

    // With --no-wait a busy controller is status 4 at once and nothing is sent.
    const Result refused = run({"--no-wait", "info"});
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.err, "ctrltool_cli_sim: the controller is busy: another program is using it "
                           "(without --no-wait this program waits for it)\n");
    expectNothingSent();

    std::unique_ptr<QProcess> waiting = start({"info"});
    // Still running after 0.7 s shows the run is waiting. Its "waiting" line must already be on
    // standard error before the lock is released.
    EXPECT_FALSE(waiting->waitForFinished(700)) << "it did not wait";
    EXPECT_NE(waiting->readAllStandardError().toStdString().find("waiting"), std::string::npos);
    otherProgram.release();
    const Result result = finish(*waiting);
    // The lock setting is switched back only after the waiting run has finished.
    ControllerLock::setControllerPrivate(true);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("product: KVBR2"), std::string::npos) << result.out;
}

TEST_F(CliSimProgramTest, AnUpdateLandsInTheStationHistory)
{
    describeController({"SIM_PRODUCT=KVB"});
    writeWorkFile("KVBR2-1.6.bin", asImageFile(firmwareBytes(9000)));
    const Result update = run({"update", "--file", "KVBR2-1.6.bin"});
    ASSERT_EQ(update.status, 0) << update.err;

    const Result listed = run({"history", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).array();
    ASSERT_EQ(entries.size(), 1) << listed.out;
    const QJsonObject entry = entries[0].toObject();
    EXPECT_EQ(entry["id"].toString().toStdString(), ownControllerId());
    EXPECT_EQ(entry["action"].toString(), "update");
    EXPECT_EQ(entry["program"].toString(), "ctrltool_cli_sim");
    EXPECT_EQ(entry["product"].toString(), "KVBR2");
    EXPECT_EQ(entry["firmware_before"].toString(), "1.5");
    EXPECT_EQ(entry["firmware_after"].toString(), "1.6");
    EXPECT_EQ(entry["outcome"].toString(), "updated");
    EXPECT_EQ(entry["status"].toInt(), 64);
    // The history command reads the records without sending any report to the controller.
    expectNothingSent();
}

TEST_F(CliSimProgramTest, AnImageNamedForAnotherProductSendsOnlyTheStatusRead)
{
    describeController({"SIM_PRODUCT=KVB"});
    writeWorkFile("KVAR1-1.6.bin", asImageFile(firmwareBytes(9000)));
    const Result result = run({"update", "--file", "KVAR1-1.6.bin"});
    EXPECT_EQ(result.status, 2) << result.err;
    // An image named for another product is refused with status 2. The message names the product
    // the controller reports, and only the status read was sent to learn it.
    EXPECT_NE(result.err.find("firmware KVBR2"), std::string::npos) << result.err;
    const std::vector<std::string> expected = {"status"};
    EXPECT_EQ(stepsSent(), expected);
}

// ---- signals ----------------------------------------------------------------------

struct SignalCase {
    // name also picks the expectation on "programming" in the failure line. arguments is split on
    // spaces. latencyUs is the simulated delay per transfer.
    const char *name;
    const char *arguments;
    int latencyUs;
    // The signal is sent once this is on the error stream; without it, once
    // the program holds the controller's lock.
    const char *sendAfter;
    // What the run must have left behind, from its request log.
    std::function<void(const std::vector<std::string> &steps)> check;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

// Each case runs once with SIGINT and once with SIGTERM.
class SignalEndsTheCommand
    : public CliSimProgramTest,
      public ::testing::WithParamInterface<std::tuple<SignalCase, int>> {};

TEST_P(SignalEndsTheCommand, WithStatus4AndALine)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds an asynchronous signal back until the program
    // reaches one of its own safe points, so the handler may run after the
    // command's last look at it: the timing these rows pin is not the
    // program's own there. The normal and ASan passes run them.
    GTEST_SKIP() << "signal delivery is deferred under ThreadSanitizer";
#endif
    const SignalCase &c = std::get<0>(GetParam());
    const int signal = std::get<1>(GetParam());
    // The image and the configuration are written for every case, so each command finds its file
    // and fails only by the signal.
    describeController({"SIM_PRODUCT=KVB", "SIM_LATENCY_US=" + std::to_string(c.latencyUs)});
    writeWorkFile("KVBR2-1.6.bin", asImageFile(firmwareBytes(7000)));
    writeWorkFile("p.conf", "EDGE_ENHANCE_ENABLE=1\nEDGE_ENHANCE_LEFT=5\nEDGE_ENHANCE_RIGHT=6\n"
                            "EDGE_ENHANCE_TOP=7\nEDGE_ENHANCE_BOTTOM=8\n");

    // Kept false until the command is found under way, then switched back before any assertion can
    // return early.
    ControllerLock::setControllerPrivate(false);
    std::unique_ptr<QProcess> process = start(split(c.arguments));
    bool underWay = false;
    QByteArray errors;
    if (c.sendAfter != nullptr) {
        process->setReadChannel(QProcess::StandardError);
        // Each read waits up to 20 s. Everything read is kept in errors, since finish will not see
        // it again.
        while (!underWay && process->waitForReadyRead(20000)) {
            errors += process->readAllStandardError();
            underWay = errors.contains(c.sendAfter);
        }
    } else {
        // The program holds the controller's lock from before its first
        // transfer to its end: once it is taken, the command is under way.
        ControllerLock look(systemLockFile("sim-" + ownControllerId()));
        // Polls up to 2000 times, 2 ms apart. Taken means the program does not hold the lock yet,
        // so it is given back at once; Busy means the command has begun.
        for (int tries = 0; tries < 2000 && !underWay; ++tries) {
            if (look.tryTake() == ControllerLock::Outcome::Busy) {
                underWay = true;
            } else {
                look.release();
                QThread::msleep(2);
            }
        }
    }
    ControllerLock::setControllerPrivate(true);
    ASSERT_TRUE(underWay) << "the command was never under way";
    ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), signal), 0);

    // Up to 60 s. The command must end after the signal without running to completion at the slow
    // latency.
    Result result = finish(*process, 60000);
    result.err = errors.toStdString() + result.err;
    EXPECT_EQ(result.status, 4) << result.err;
    // One failure, one line: the signal's, naming what it ended (only an
    // update speaks of a programming); progress lines carry no prefix.
    std::vector<std::string> failures;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ctrltool_cli_sim: ", 0) == 0)
            failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u) << result.err;
    EXPECT_EQ(failures[0].rfind("ctrltool_cli_sim: interrupted by a signal: ", 0), 0u) << failures[0];
    // Only the Update case's failure line may speak of "programming", and it must.
    EXPECT_EQ(failures[0].find("programming") != std::string::npos, std::string(c.name) == "Update")
        << failures[0];
    std::vector<Report> reports;
    // The request log exists only if the program ended by itself and not by being killed.
    ASSERT_TRUE(requestsSent(reports)) << "the program did not end by itself";
    if (c.check)
        c.check(stepsSent());
}

// Appends _SIGINT or _SIGTERM to the case name, for example Update_SIGTERM.
std::string describeSignal(const ::testing::TestParamInfo<std::tuple<SignalCase, int>> &info)
{
    return std::string(std::get<0>(info.param).name)
           + (std::get<1>(info.param) == SIGINT ? "_SIGINT" : "_SIGTERM");
}

// A transfer of 300 ms: the signal comes during the command's first ones,
// and its end must not wait for the rest.
constexpr int kSlow = 300000;

// Eight commands times two signals gives sixteen runs. The check functions see only the collapsed
// steps.
INSTANTIATE_TEST_SUITE_P(
    Cli, SignalEndsTheCommand,
    ::testing::Combine(
        ::testing::Values(
            SignalCase{"Info", "info", kSlow, nullptr, {}},
            SignalCase{"FrameRaw", "frame raw", kSlow, nullptr,
                       [](const std::vector<std::string> &steps) {
                           // Not the 178 reads of a whole frame.
                           EXPECT_LE(steps.size(), 2u);
                       }},
            SignalCase{"FrameThreshold", "frame threshold", kSlow, nullptr, {}},
            SignalCase{"TestLines", "test-lines", kSlow, nullptr,
                       [](const std::vector<std::string> &steps) {
                           // A drive switched on is switched back.
                           const bool on = std::find(steps.begin(), steps.end(), "drive 1")
                                           != steps.end();
                           if (on) {
                               EXPECT_EQ(steps.back(), "drive 2");
                           }
                       }},
            SignalCase{"Set", "set threshold 12", kSlow, nullptr, {}},
            SignalCase{"ParamsExport", "params export out.conf", kSlow, nullptr, {}},
            SignalCase{"ParamsLoad", "params load p.conf", kSlow, nullptr, {}},
            // The signal comes while the controller restarts into its
            // loader; the programming runs to its end all the same.
            SignalCase{"Update", "update --file KVBR2-1.6.bin", 0, "restarting",
                       [](const std::vector<std::string> &steps) {
                           // The update case requires this step to be among those sent, since its
                           // programming runs to the end despite the signal.
                           EXPECT_NE(std::find(steps.begin(), steps.end(), "command 13"),
                                     steps.end());
                       }}),
        ::testing::Values(SIGINT, SIGTERM)),
    describeSignal);

// name becomes the test name; arguments is split on spaces and refers to the "fifo" or "folder"
// made in the work directory.
struct NotAFileCase {
    const char *name;
    const char *arguments;
};

class NotARegularFile : public CliSimProgramTest,
                        public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotARegularFile, IsRefusedAtOnce)
{
    describeController({"SIM_PRODUCT=KVB"});
    // Both entries are made in every case; each case uses only the one its arguments name.
    ASSERT_EQ(::mkfifo(workPath("fifo").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir(directory()).mkdir("folder"));
    // A FIFO nobody writes to would hold open() and read() for ever.
    const Result result = run(split(GetParam().arguments), 10000);
    EXPECT_EQ(result.status, 2) << result.err;
    // The check passes when either message is present: a found "not a regular file" turns the
    // first operand into 0, which differs from npos.
    EXPECT_NE(result.err.find("not a regular file") != std::string::npos
                  ? 0
                  : result.err.find("is a folder"),
              std::string::npos)
        << result.err;
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(
    Cli, NotARegularFile,
    ::testing::Values(NotAFileCase{"UpdateFromAFifo", "update --file fifo"},
                      NotAFileCase{"UpdateFromAFolder", "update --file folder"},
                      NotAFileCase{"LoadAFifo", "params load fifo"},
                      NotAFileCase{"LoadAFolder", "params load folder"},
                      NotAFileCase{"ExportIntoAFifo", "params export fifo"},
                      NotAFileCase{"ExportOntoAFolder", "params export folder"}),
    [](const ::testing::TestParamInfo<NotAFileCase> &info) { return info.param.name; });

// A loader has no ID: list asks it for its product and nothing more.
TEST_F(CliSimProgramTest, ListAsksALoaderForItsProductOnly)
{
    // SIM_MODE=loader starts the simulated controller in its loader. list then shows the mode, the
    // product and "-" where the ID would stand.
    describeController({"SIM_PRODUCT=KVB", "SIM_MODE=loader"});
    const Result result = run({"list"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(" loader KVBR2 -\n"), std::string::npos) << result.out;
    std::vector<Report> reports;
    ASSERT_TRUE(requestsSent(reports));
    EXPECT_FALSE(reports.empty()) << "the loader was not asked at all";
    // 0x57 is the byte that appears as "command 87" in the other tests' steps.
    constexpr std::uint8_t kReadId = 0x57;
    EXPECT_TRUE(std::none_of(reports.begin(), reports.end(),
                             [](const Report &r) { return r[1] == kReadId; }))
        << "the loader was asked for an ID";
}

// ---- several controllers ----------------------------------------------------------

// Two simulated controllers, the second with the first's ID + 1. Their paths
// are taken from `list`, as a script takes them.
class TwoControllers : public CliSimProgramTest {
protected:
    // Every test in this fixture starts with both controllers listed. A failed list ends the test
    // before its body runs.
    void SetUp() override
    {
        CliSimProgramTest::SetUp();
        describeController({"SIM_CONTROLLERS=2"});
        firstId_ = ownControllerId();
        // The second ID is the first read as a number plus one, for example "1000" gives "1001".
        secondId_ = std::to_string(std::stoll(firstId_) + 1);
        const Result listed = run({"list", "--json"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).array();
        ASSERT_EQ(array.size(), 2) << listed.out;
        firstPath_ = array[0].toObject()["path"].toString().toStdString();
        secondPath_ = array[1].toObject()["path"].toString().toStdString();
        ASSERT_NE(firstPath_, secondPath_);
        // The simulated controller's touch collection, beside the vendor
        // collection list shows.
        secondTouchPath_ = secondPath_;
        // "/col02" is six characters; replacing it with "/col01" turns the listed vendor path into
        // the touch path of the same controller.
        const std::size_t vendor = secondTouchPath_.rfind("/col02");
        ASSERT_NE(vendor, std::string::npos) << secondPath_;
        secondTouchPath_.replace(vendor, 6, "/col01");
    }

    // "{ID1}", "{ID2}", "{PATH1}", "{PATH2}" in `text` replaced.
    std::string filled(std::string text) const
    {
        // Pairs each placeholder with the member it stands for, so the same case text fills in
        // this run's IDs and paths.
        const std::pair<const char *, const std::string *> names[] = {
            {"{ID1}", &firstId_},     {"{ID2}", &secondId_},
            {"{PATH1}", &firstPath_}, {"{PATH2}", &secondPath_},
            {"{TOUCH2}", &secondTouchPath_}};
        for (const auto &name : names) {
            // Each placeholder is replaced at every place it occurs, searching again from the
            // start after each replacement.
            for (std::size_t at = text.find(name.first); at != std::string::npos; at = text.find(name.first))
                text.replace(at, std::strlen(name.first), *name.second);
        }
        return text;
    }

    QStringList arguments(const char *text) const
    {
        return QString::fromStdString(filled(text)).split(' ', Qt::SkipEmptyParts);
    }

    // Counts the reports in a given controller's log: "requests.log" for the first and
    // "requests.log.1" for the second.
    std::size_t sentTo(const QString &log) const
    {
        std::vector<Report> reports;
        EXPECT_TRUE(requestsSent(reports, log)) << "no request log " << log.toStdString();
        return reports.size();
    }

    // The lock another program holds on a controller, from this test.
    static std::string lockOf(const std::string &id) { return systemLockFile("sim-" + id); }

    std::string firstId_, secondId_, firstPath_, secondPath_, secondTouchPath_;
};

// out and err are searched as substrings after filling in placeholders; an empty string is always
// found.
struct DeviceCase {
    const char *name;
    const char *arguments;
    int status;
    const char *out;   // found in the output
    const char *err;   // found on the error output
    bool firstAsked;   // requests reached the first controller
    bool secondAsked;  // and the second
};

class DeviceChoice : public TwoControllers, public ::testing::WithParamInterface<DeviceCase> {};

// Status, output and which controllers heard anything are checked together, so a right answer from
// the wrong controller fails.
TEST_P(DeviceChoice, PicksOneOrSaysWhyNot)
{
    const DeviceCase &c = GetParam();
    const Result result = run(arguments(c.arguments));
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.out.find(filled(c.out)), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(filled(c.err)), std::string::npos) << result.err;
    // A controller counts as asked when its log holds at least one report.
    EXPECT_EQ(sentTo("requests.log") > 0, c.firstAsked);
    EXPECT_EQ(sentTo("requests.log.1") > 0, c.secondAsked);
}

// The UnknownPathEscaped case passes a real newline inside the argument. The error must show it
// escaped as \n within the quotes.
INSTANTIATE_TEST_SUITE_P(
    Cli, DeviceChoice,
    ::testing::Values(
        // An ID is asked of the controllers; the first is asked on the way.
        DeviceCase{"SecondById", "--device {ID2} info --json", 0, "\"id\":\"{ID2}\"", "", true, true},
        DeviceCase{"FirstById", "info --device {ID1}", 0, "ID: {ID1}\n", "", true, false},
        // A path needs no asking: only the chosen one hears anything.
        DeviceCase{"SecondByPath", "--device {PATH2} info", 0, "ID: {ID2}\n", "", false, true},
        // Any of the controller's interfaces names it: the touch collection
        // the system lists first as well as the vendor one list shows.
        DeviceCase{"SecondByItsTouchInterface", "--device {TOUCH2} info", 0, "ID: {ID2}\n", "",
                   false, true},
        DeviceCase{"FrameOnTheSecond", "--device={PATH2} frame threshold", 0, ",", "", false, true},
        DeviceCase{"SettingOnTheFirst", "--device {PATH1} set filter 2", 0, "", "", true, false},
        // Never a silent first pick, and status 2 sends nothing.
        DeviceCase{"InfoWithout", "info", 2, "",
                   "2 controllers are attached; choose one with --device PATH or ID", false, false},
        DeviceCase{"FrameWithoutNamesBoth", "frame raw", 2, "", "  {PATH1} 0547:3003 application\n  {PATH2}",
                   false, false},
        DeviceCase{"UnknownId", "--device 999 info", 3, "",
                   "no controller with the path or ID '999' is attached", true, true},
        DeviceCase{"UnknownPathEscaped", "--device sim://x\n info", 3, "", "'sim://x\\n'", true, true}),
    [](const ::testing::TestParamInfo<DeviceCase> &info) { return info.param.name; });

TEST_F(TwoControllers, ListNamesBothWithTheirIds)
{
    const Result lines = run({"list"});
    ASSERT_EQ(lines.status, 0) << lines.err;
    // One line per controller: path, USB vendor and product ID as printed, mode, product and ID,
    // in the order the simulator attaches them.
    EXPECT_EQ(lines.out, filled("{PATH1} 0547:3003 application KVMR1 {ID1}\n"
                                "{PATH2} 0547:3003 application KVMR1 {ID2}\n"));

    const Result json = run({"list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].toObject()["id"].toString().toStdString(), firstId_);
    EXPECT_EQ(array[1].toObject()["id"].toString().toStdString(), secondId_);
    for (const QJsonValue &entry : array) {
        EXPECT_EQ(entry.toObject()["product"].toString(), "KVMR1");
        EXPECT_EQ(entry.toObject()["mode"].toString(), "application");
        EXPECT_EQ(entry.toObject()["busy"], QJsonValue(false));
    }
}

// The lock is one per controller: while another program holds the first, the
// second is free to use, the first is busy, and list leaves it alone.
TEST_F(TwoControllers, EachControllerHasItsOwnLock)
{
    // Only the first controller's lock is taken; the second's is left free.
    ControllerLock::setControllerPrivate(false);
    ControllerLock otherProgram(lockOf(firstId_));
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);

    const Result second = run(arguments("--no-wait --device {ID2} info"));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find(filled("ID: {ID2}\n")), std::string::npos) << second.out;
    EXPECT_EQ(sentTo("requests.log"), 0U) << "the busy controller was asked";

    const Result busy = run(arguments("--no-wait --device {PATH1} info"));
    EXPECT_EQ(busy.status, 4);
    EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
    EXPECT_EQ(sentTo("requests.log"), 0U);

    const Result listed = run({"list", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(sentTo("requests.log"), 0U) << "list disturbed the busy controller";
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).array();
    ASSERT_EQ(array.size(), 2) << listed.out;
    EXPECT_EQ(array[0].toObject()["busy"], QJsonValue(true));
    // A busy controller is not asked, so its ID and product are null in JSON. The plain list
    // prints "busy" in their place.
    EXPECT_EQ(array[0].toObject()["id"], QJsonValue(QJsonValue::Null));
    EXPECT_EQ(array[0].toObject()["product"], QJsonValue(QJsonValue::Null));
    EXPECT_EQ(array[1].toObject()["id"].toString().toStdString(), secondId_);
    const Result lines = run({"list"});
    EXPECT_EQ(lines.out, filled("{PATH1} 0547:3003 application busy\n"
                                "{PATH2} 0547:3003 application KVMR1 {ID2}\n"));

    // The same controller: the run waits its turn, then proceeds.
    std::unique_ptr<QProcess> waiting = start(arguments("--device {PATH1} info"));
    EXPECT_FALSE(waiting->waitForFinished(700)) << "it did not wait";
    otherProgram.release();
    const Result first = finish(*waiting);
    ControllerLock::setControllerPrivate(true);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("waiting"), std::string::npos) << first.err;
    EXPECT_NE(first.out.find(filled("ID: {ID1}\n")), std::string::npos) << first.out;
}

// Two programs, one on each controller, run side by side: each holds its
// own controller's lock for its whole command.
TEST_F(TwoControllers, TwoProgramsOnTwoControllersRunAtOnce)
{
    // 20 ms per transfer makes the two runs overlap. With --no-wait a shared lock would turn one
    // of them into status 4.
    describeController({"SIM_CONTROLLERS=2", "SIM_LATENCY_US=20000"});
    std::unique_ptr<QProcess> onFirst = start(arguments("--no-wait --device {PATH1} frame raw"));
    std::unique_ptr<QProcess> onSecond = start(arguments("--no-wait --device {PATH2} frame raw"));
    const Result first = finish(*onFirst);
    const Result second = finish(*onSecond);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    // 48 lines: the rows of the default product's frame, the same RX count as the KVM frame cases.
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 48);
    EXPECT_EQ(second.out, first.out) << "alike controllers, alike frames";
}

// A lock that cannot be used guards nothing: its controller is free, asked
// for its ID and found by it, as the commands use it then.
TEST_F(TwoControllers, AControllerBehindAnUnusableLockIsAskedAndFound)
{
    // A folder is created where the second controller's lock file would be, so that lock cannot be
    // used.
    const QString planted = QString::fromStdString(lockOf(secondId_));
    QFile::remove(planted);
    ASSERT_TRUE(QDir().mkpath(planted)) << planted.toStdString();
    const Result listed = run({"list", "--json"});
    const Result chosen = run(arguments("--no-wait --device {ID2} info"));
    // The folder is removed before any assertion, since a failed ASSERT would return early and
    // leave it behind for later tests.
    QDir(planted).removeRecursively();

    EXPECT_EQ(listed.status, 0) << listed.err;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).array();
    ASSERT_EQ(array.size(), 2) << listed.out;
    EXPECT_EQ(array[1].toObject()["busy"], QJsonValue(false)) << listed.out;
    EXPECT_EQ(array[1].toObject()["id"].toString().toStdString(), secondId_) << listed.out;
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.out.find(filled("ID: {ID2}\n")), std::string::npos) << chosen.out;
}

// An ID nobody has stays "no such controller" (3) after the busy one was
// waited for and asked too: the wait made it no failure on the controller.
TEST_F(TwoControllers, AnUnknownIdAfterWaitingForTheBusyOneIsNoController)
{
    // The busy first controller makes the run wait before it can ask every controller for the
    // unknown ID.
    ControllerLock::setControllerPrivate(false);
    ControllerLock otherProgram(lockOf(firstId_));
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    std::unique_ptr<QProcess> waiting = start(arguments("--device 99999999 info"));
    EXPECT_FALSE(waiting->waitForFinished(700)) << "it did not wait for the busy controller";
    otherProgram.release();
    const Result result = finish(*waiting);
    ControllerLock::setControllerPrivate(true);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("no controller with the path or ID '99999999' is attached"),
              std::string::npos)
        << result.err;
    // After the wait the first controller was asked for its ID too, and the run still ends as "no
    // controller" with status 3.
    EXPECT_GT(sentTo("requests.log"), 0U) << "the busy controller was not asked after the wait";
}

// The controller restarts into its loader and back under new paths: the
// choice follows it there, and the other controller hears nothing.
TEST_F(TwoControllers, AnUpdateStaysOnTheChosenController)
{
    // Both controllers are KVB at 1.5; only the second is named, by path.
    describeController({"SIM_CONTROLLERS=2", "SIM_PRODUCT=KVB", "SIM_FIRMWARE=1.5",
                        "SIM_NEXT_FIRMWARE=1.6"});
    writeWorkFile("KVBR2-1.6.bin", asImageFile(firmwareBytes(9000)));
    const Result result = run(arguments("--device {PATH2} update --file KVBR2-1.6.bin"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "firmware 1.5 -> 1.6\n");
    // Nothing reaches the first controller's log, although the update restarts the chosen one
    // under new paths.
    EXPECT_EQ(sentTo("requests.log"), 0U);
    std::vector<Report> reports;
    ASSERT_TRUE(requestsSent(reports, "requests.log.1"));
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const Report &r) { return r[1] == 0x0C; }))
        << "the image went elsewhere";
}

// With one controller --device is optional, and naming it changes nothing.
TEST_F(CliSimProgramTest, OneControllerCanBeNamedOrNot)
{
    // An empty description leaves the simulator's default single controller.
    describeController({});
    const Result listed = run({"list", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(listed.out)).array();
    ASSERT_EQ(array.size(), 1) << listed.out;
    EXPECT_EQ(array[0].toObject()["id"].toString().toStdString(), ownControllerId());
    const std::string path = array[0].toObject()["path"].toString().toStdString();

    for (const QStringList &arguments :
         {QStringList{"info"}, QStringList{"--device", QString::fromStdString(ownControllerId()), "info"},
          QStringList{"--device", QString::fromStdString(path), "info"}}) {
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("ID: " + ownControllerId() + "\n"), std::string::npos) << result.out;
    }
    // An ID that matches no attached controller is status 3 even with only one controller present.
    const Result unknown = run({"--device", "12", "info"});
    EXPECT_EQ(unknown.status, 3);
}

TEST_F(CliSimProgramTest, ListWithNoControllerIsEmpty)
{
    // No controller attached: JSON gives an empty array with status 0. The plain list prints
    // nothing and says why on standard error, without the hint about list.
    describeController({"SIM_UNPLUG_MS=0"});
    const Result json = run({"list", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "[]\n");
    const Result lines = run({"list"});
    EXPECT_EQ(lines.out, "");
    EXPECT_EQ(lines.err, "ctrltool_cli_sim: no controller found: check the USB cable and that the "
                         "udev rule 70-ctrltool.rules is installed\n");
}

// ---- no widgets ---------------------------------------------------------------

class LinkedLibraries : public ::testing::TestWithParam<const char *> {};

// ldd lists the shared libraries each binary loads. Qt Core and SQLite must be among them; Qt
// Widgets, Gui and Sql must not.
TEST_P(LinkedLibraries, HaveQtCoreButNoWidgetsGuiOrSql)
{
    QProcess ldd;
    ldd.start("ldd", {QString::fromLocal8Bit(GetParam())});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    EXPECT_TRUE(libraries.contains("libQt6Core")) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains("libQt6Widgets")) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains("libQt6Gui")) << libraries.toStdString();
    // The station history goes through the SQLite library itself.
    EXPECT_TRUE(libraries.contains("libsqlite3")) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains("libQt6Sql")) << libraries.toStdString();
}

// Both the real program and the simulated one are checked, so neither links a GUI library.
INSTANTIATE_TEST_SUITE_P(Cli, LinkedLibraries, ::testing::Values(CTRLTOOL_CLI, CTRLTOOL_CLI_SIM));

} // namespace
