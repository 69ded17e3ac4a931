// The recording format read as outside input, the recorder and the replay
// at the backend seam, and the options that choose them.
#include "transport/BackendChoice.h"
#include "transport/ChosenBackend.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "transport/HidRecording.h"
#include "transport/RecordingBackend.h"
#include "transport/ReplayBackend.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <thread>
#include <fstream>
#include <sstream>

namespace {

using hidrec::Entry;
using hidrec::Op;

// A header the reader accepts, at format version 1, for building recordings by hand; its "program"
// and "program_version" values come back as recording.header fields, as the Windows line-end test
// checks.
const std::string kHeader =
    R"({"format":"ctrltool-hid-recording","version":1,"program":"ctrltool_cli_sim","program_version":"1.8"})";

// Reads the whole file into a string through its stream buffer, so the tests can search the
// recorder's output and feed it back to the reader; nothing is parsed here.
std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- the reader -------------------------------------------------------------

Entry sampleEntry(Op op)
{
    // Builds one entry of the given op with the fields that op carries set to distinct values, so
    // a field the writer drops or the reader puts in the wrong place shows up as a mismatch in the
    // round trip.
    Entry e;
    e.op = op;
    // Every sample shares one time, so each round trip also checks "t".
    e.time = 123456;
    switch (op) {
    case Op::List:
        e.ok = true;
        // The second path holds a quote, a backslash and a line end. The writer has to escape all
        // three for the entry to stay on one line and read back byte for byte.
        e.interfaces = {{"sim://controller/0/col01", 0x0547, 0x3003, 0x000D, 0x0004},
                        {"/dev/hidraw\"3\\\n", 0xABCD, 0x00EF, 0xFF00, 0x0001}};
        break;
    case Op::OpenQuery:
        e.path = "/dev/hidraw2";
        // A failed open for query: the invalid handle and an error code, both of which must
        // survive the round trip.
        e.handle = kInvalidHid;
        e.error = 13;
        break;
    case Op::Open:
        e.path = "/dev/hidraw2";
        e.handle = 7;
        break;
    case Op::Attributes:
    // Attributes and usage both carry a pair of words in first and second, so one sample serves
    // both ops.
    case Op::Usage:
        e.handle = 3;
        e.ok = true;
        e.first = 0xFF00;
        e.second = 0x0001;
        break;
    case Op::Set:
        e.handle = 3;
        e.ok = false;
        // A full 64-byte report with the report id in byte 0 and ok false, so a failed set is
        // still written with its bytes.
        e.bytes.assign(64, 0xA5);
        e.bytes[0] = 3;
        break;
    case Op::Get:
        e.handle = 3;
        // Only four bytes come back where 64 were asked for. The reader accepts this, because it
        // refuses only more bytes than asked (see MoreThanAskedFor).
        e.reportId = 3;
        e.length = 64;
        e.bytes = {1, 2, 3, 0xFE};
        break;
    case Op::Close:
        e.handle = 3;
        break;
    case Op::Unplug:
        e.cause = "the list no longer holds /dev/hidraw2";
        break;
    case Op::Stop:
        e.signal = 15;
        break;
    }
    return e;
}

// Parameterised over Op, so each op gets its own round-trip test.
class EntryRoundTrip : public ::testing::TestWithParam<Op> {};

TEST_P(EntryRoundTrip, ReadsBackWhatWasWritten)
{
    // Writer, then reader: entryLine's text must be one line that readEntry takes with an empty
    // error, and every field read back must equal the one written.
    const Entry written = sampleEntry(GetParam());
    const std::string line = hidrec::entryLine(written);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one entry, one line";
    std::string error;
    const Entry read = hidrec::readEntry(line, error);
    // ASSERT, so no fields are compared after a read that failed.
    ASSERT_EQ(error, "") << line;
    EXPECT_EQ(read.op, written.op);
    EXPECT_EQ(read.time, written.time);
    EXPECT_EQ(read.ok, written.ok);
    // The sizes are asserted before the loop indexes both lists by the same i.
    ASSERT_EQ(read.interfaces.size(), written.interfaces.size());
    for (std::size_t i = 0; i < read.interfaces.size(); ++i) {
        EXPECT_EQ(read.interfaces[i].path, written.interfaces[i].path);
        EXPECT_EQ(read.interfaces[i].vendorId, written.interfaces[i].vendorId);
        EXPECT_EQ(read.interfaces[i].productId, written.interfaces[i].productId);
        EXPECT_EQ(read.interfaces[i].usagePage, written.interfaces[i].usagePage);
        EXPECT_EQ(read.interfaces[i].usage, written.interfaces[i].usage);
    }
    EXPECT_EQ(read.path, written.path);
    EXPECT_EQ(read.handle, written.handle);
    EXPECT_EQ(read.error, written.error);
    EXPECT_EQ(read.first, written.first);
    EXPECT_EQ(read.second, written.second);
    EXPECT_EQ(read.bytes, written.bytes);
    EXPECT_EQ(read.reportId, written.reportId);
    EXPECT_EQ(read.length, written.length);
    EXPECT_EQ(read.cause, written.cause);
    EXPECT_EQ(read.signal, written.signal);
}

INSTANTIATE_TEST_SUITE_P(Recording, EntryRoundTrip,
                         ::testing::Values(Op::List, Op::OpenQuery, Op::Open, Op::Attributes,
                                           Op::Usage, Op::Set, Op::Get, Op::Close, Op::Unplug, Op::Stop),
                         [](const ::testing::TestParamInfo<Op> &info) {
                             // Parameter names in gtest test names may hold only letters and
                             // digits. The underscore at index 4 of "open_query" is cut, giving
                             // "openquery"; other ops use opName's text as it stands.
                             return std::string(hidrec::opName(info.param)) == "open_query"
                                        ? std::string("open_query").replace(4, 1, "")
                                        : std::string(hidrec::opName(info.param));
                         });

// One recording the reader must refuse, with the start of the message it must give. The name
// serves as the test name and as what PrintTo prints.
struct MalformedCase {
    const char *name;
    std::string text;
    std::string error;  // the start of the reader's message
};

// Printing only the name keeps gtest from dumping the case's raw text, which can hold bytes that
// are not UTF-8 and long runs of digits.
void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

class MalformedRecording : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedRecording, IsRefusedWithItsLineNumber)
{
    hidrec::Recording recording;
    std::string error;
    // Each line whole, with its line end: a half line at the end is another case.
    const std::string text = GetParam().text.empty() ? std::string() : GetParam().text + "\n";
    EXPECT_FALSE(hidrec::readRecording(text, recording, error));
    // rfind at position 0 checks that the message starts with the expected text, so the rest of it
    // (a column, a value) is free to vary.
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

// kSet and kGet are open-ended entry prefixes: each case appends its own "received" or "data"
// field and the closing brace.
const std::string kSet = R"({"t":5,"op":"set","handle":3,"ok":true,"data":)";
const std::string kGet = R"({"t":5,"op":"get","handle":3,"id":3,"length":64,)";

INSTANTIATE_TEST_SUITE_P(
    Recording, MalformedRecording,
    ::testing::Values(
        MalformedCase{"Empty", "", "line 1: the file is empty"},
        MalformedCase{"NoHeader", R"({"t":1,"op":"list","ok":true,"interfaces":[]})",
                      "line 1: \"format\" is missing"},
        MalformedCase{"OtherFormat", R"({"format":"x","version":1})", "line 1: not a recording"},
        MalformedCase{"NewerVersion",
                      R"({"format":"ctrltool-hid-recording","version":2,"program":"p","program_version":"9"})",
                      "line 1: format version 2"},
        MalformedCase{"NotJson", kHeader + "\nhello", "line 2: expected '{'"},
        MalformedCase{"UnknownOp", kHeader + "\n" + R"({"t":1,"op":"erase"})",
                      "line 2: unknown op \"erase\""},
        MalformedCase{"OddDigits", kHeader + "\n\n" + kSet + "\"030\"}", "line 3: \"data\" has an odd"},
        MalformedCase{"NotHex", kHeader + "\n" + kSet + "\"03ZZ\"}", "line 2: \"data\" is not hex"},
        MalformedCase{"ReportTooLong", kHeader + "\n" + kSet + "\"" + std::string(130, '0') + "\"}",
                      "line 2: \"data\" is too long"},
        MalformedCase{"ReceivedMiscounted", kHeader + "\n" + kGet + R"("received":3,"data":"0102"})",
                      "line 2: \"received\" is not the number"},
        MalformedCase{"MoreThanAskedFor",
                      kHeader + "\n" + R"({"t":5,"op":"get","handle":3,"id":3,"length":1,"received":2,"data":"0102"})",
                      "line 2: more bytes received"},
        MalformedCase{"NegativeTime", kHeader + "\n" + R"({"t":-1,"op":"close","handle":1})",
                      "line 2: \"t\" is out of range"},
        MalformedCase{"HugeNumber", kHeader + "\n" + R"({"t":99999999999999999999,"op":"close","handle":1})",
                      "line 2: number too large"},
        MalformedCase{"BadHandle", kHeader + "\n" + R"({"t":1,"op":"close","handle":-2})",
                      "line 2: \"handle\" is out of range"},
        MalformedCase{"TwiceGiven", kHeader + "\n" + R"({"t":1,"t":2,"op":"close","handle":1})",
                      "line 2: \"t\" given twice"},
        MalformedCase{"TextAfter", kHeader + "\n" + R"({"t":1,"op":"close","handle":1} x)",
                      "line 2: text after the object"},
        MalformedCase{"Unterminated", kHeader + "\n" + R"({"t":1,"op":"open","path":"/dev)",
                      "line 2: unterminated string"},
        MalformedCase{"LoneLowSurrogate", kHeader + "\n" + R"({"t":1,"op":"open","path":"\udc00","handle":1})",
                      "line 2: a lone low surrogate in a \\u escape"},
        MalformedCase{"HalfASurrogatePair", kHeader + "\n" + R"({"t":1,"op":"open","path":"\ud83dx","handle":1})",
                      "line 2: a high surrogate without its low half"},
        // Raw bytes in a string must be UTF-8: a lone byte, an overlong
        // NUL, a surrogate, a code past U+10FFFF, a character cut short.
        MalformedCase{"LatinByte", kHeader + "\n" + "{\"t\":1,\"op\":\"open\",\"path\":\"a\xE9\xFF\",\"handle\":1}",
                      "line 2: a byte that is not UTF-8 in a string at column 29"},
        MalformedCase{"OverlongNul", kHeader + "\n" + "{\"t\":1,\"op\":\"open\",\"path\":\"\xC0\x80\",\"handle\":1}",
                      "line 2: a byte that is not UTF-8 in a string at column 28"},
        MalformedCase{"EncodedSurrogate", kHeader + "\n" + "{\"t\":1,\"op\":\"open\",\"path\":\"\xED\xA0\x80\",\"handle\":1}",
                      "line 2: a byte that is not UTF-8 in a string"},
        MalformedCase{"PastTheLastCode", kHeader + "\n" + "{\"t\":1,\"op\":\"unplug\",\"cause\":\"\xF4\x90\x80\x80\"}",
                      "line 2: a byte that is not UTF-8 in a string"},
        MalformedCase{"CutCharacter", kHeader + "\n" + "{\"t\":1,\"op\":\"unplug\",\"cause\":\"\xE2\x82\"}",
                      "line 2: a byte that is not UTF-8 in a string"},
        MalformedCase{"NotUtf8InAName", kHeader + "\n" + "{\"t\":1,\"op\":\"close\",\"handle\":1,\"\xE9\":1}",
                      "line 2: a byte that is not UTF-8 in a string"},
        MalformedCase{"LeadingZero", kHeader + "\n" + R"({"t":01,"op":"close","handle":1})",
                      "line 2: a number with a leading zero at column 8"},
        MalformedCase{"PathTooLong",
                      kHeader + "\n" + R"({"t":1,"op":"open","handle":1,"path":")" + std::string(hidrec::kMaxPathLength + 1, 'a')
                          + "\"}",
                      "line 2: \"path\" is too long"},
        MalformedCase{"BadUsbWord",
                      kHeader + "\n"
                          + R"({"t":1,"op":"attributes","handle":1,"ok":true,"vendor":"547","product":"3003"})",
                      "line 2: \"vendor\" is not four hexadecimal digits"},
        MalformedCase{"BadInterface",
                      kHeader + "\n" + R"({"t":1,"op":"list","ok":true,"interfaces":[{"path":"a"}]})",
                      "line 2: interface 1: \"vendor\" is missing"},
        MalformedCase{"NestedArrays",
                      kHeader + "\n" + R"({"t":1,"op":"list","ok":true,"interfaces":[{"a":[]}]})",
                      "line 2: arrays nest too deep"},
        MalformedCase{"TooManyInterfaces",
                      kHeader + "\n" + R"({"t":1,"op":"list","ok":true,"interfaces":[)"
                          + [] {
                                std::string list;
                                // The loop runs kMaxInterfaces + 1 times, which gives one empty
                                // object more than the limit, joined by commas.
                                for (std::size_t i = 0; i <= hidrec::kMaxInterfaces; ++i)
                                    list += std::string(i ? "," : "") + "{}";
                                return list;
                            }()
                          + "]}",
                      "line 2: more than 256 array elements"}),
    [](const ::testing::TestParamInfo<MalformedCase> &info) { return info.param.name; });

TEST(Recording, AHalfLineAtTheEndIsTakenAsCutOff)
{
    // What a killed program leaves: its lines up to the one it was writing.
    const std::string close = R"({"t":1,"op":"close","handle":1})";
    hidrec::Recording recording;
    std::string error;
    // The last line is 20 characters of a close with no line end, so it counts as cut off. Only
    // the whole close before it is kept.
    ASSERT_TRUE(hidrec::readRecording(kHeader + "\n" + close + "\n" + close.substr(0, 20), recording, error))
        << error;
    EXPECT_EQ(recording.size(), 1u);
    // With its line end it was written whole, and is wrong.
    EXPECT_FALSE(hidrec::readRecording(kHeader + "\n" + close.substr(0, 20) + "\n" + close, recording, error));
    EXPECT_EQ(error, "line 2: expected '\"' at column 21");
}

TEST(Recording, WindowsLineEndsAndBlankLinesAreRead)
{
    hidrec::Recording recording;
    std::string error;
    // CR LF line ends throughout, with a blank line between the header and the entry.
    ASSERT_TRUE(hidrec::readRecording(kHeader + "\r\n\r\n" + R"({"t":1,"op":"close","handle":1})" + "\r\n",
                                      recording, error))
        << error;
    ASSERT_EQ(recording.size(), 1u);
    EXPECT_EQ(recording.line(0), 3) << "entries keep their file line for messages";
    EXPECT_EQ(recording.header.program, "ctrltool_cli_sim");
    EXPECT_EQ(recording.header.programVersion, "1.8");
}

// What JSON allows and the recorder never writes is still read alike:
// either case of hex digit, \u escapes for any character, UTF-8 as it
// stands, and JSON's white space (a line end among it) between tokens.
TEST(Recording, ValidJsonIsReadWhateverItsSpelling)
{
    // One line the reader must take, with the path (or unplug cause) and data bytes it must yield.
    struct Accepted {
        std::string line;
        std::string path;               // an open's path, or the cause of an unplug
        std::vector<std::uint8_t> data; // a set's bytes
    };
    const std::vector<Accepted> cases = {
        {R"({"t":1,"op":"set","handle":3,"data":"0aBf","ok":true})", "", {0x0A, 0xBF}},
        {R"({"t":1,"op":"set","handle":3,"data":"ABCDEF","ok":true})", "", {0xAB, 0xCD, 0xEF}},
        {R"({"t":1,"op":"open","path":"\u002fdev\u002Fhidraw\u0033","handle":-1,"error":2})", "/dev/hidraw3", {}},
        {R"({"t":1,"op":"open","path":"\u00e9\u00C9\ud83d\ude00","handle":-1,"error":2})",
         "\xC3\xA9\xC3\x89\xF0\x9F\x98\x80", {}},
        {"{\"t\":1,\"op\":\"open\",\"path\":\"\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF\",\"handle\":-1,\"error\":2}",
         "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF", {}},
        {"{\r\n\"t\" :\t1 ,\n\"op\"\r:\"unplug\",\"cause\":\"a\\/b\\n\"\r\n}\r\n", "a/b\n", {}},
    };
    for (const Accepted &c : cases) {
        std::string error;
        const Entry e = hidrec::readEntry(c.line, error);
        EXPECT_EQ(error, "") << c.line;
        // An unplug carries no path, so its cause is compared in the path's place.
        EXPECT_EQ(e.op == Op::Unplug ? e.cause : e.path, c.path) << c.line;
        EXPECT_EQ(e.bytes, c.data) << c.line;
    }
}

// A path is bytes to the system: the recorder writes one that is not UTF-8
// so that its reader takes it, the same way each time it meets it.
TEST(Recording, APathThatIsNotUtf8IsWrittenSoItIsReadBack)
{
    Entry open;
    open.op = Op::Open;
    // A lone E9 and FF, an overlong C0 80 and an encoded surrogate ED A0 80, followed by a valid
    // "b" and C3 A9.
    open.path = "/dev/a\xE9\xFF\xC0\x80\xED\xA0\x80" "b\xC3\xA9";
    open.handle = 3;
    const std::string line = hidrec::entryLine(open);
    std::string error;
    const Entry read = hidrec::readEntry(line, error);
    ASSERT_EQ(error, "") << line;
    // Each byte outside valid UTF-8 comes back as the two-byte UTF-8 form of the code with that
    // byte's value: E9 becomes C3 A9, FF becomes C3 BF, C0 becomes C3 80, 80 becomes C2 80. The
    // valid C3 A9 at the end is unchanged.
    EXPECT_EQ(read.path, "/dev/a\xC3\xA9\xC3\xBF\xC3\x80\xC2\x80\xC3\xAD\xC2\xA0\xC2\x80" "b\xC3\xA9");
    Entry again = open;
    again.path = read.path;
    // A second round trip of the read-back path must change nothing, so the mapping gives the same
    // text each time.
    EXPECT_EQ(hidrec::readEntry(hidrec::entryLine(again), error).path, read.path) << "written alike again";
}

// ---- recorder and replay at the seam ------------------------------------------

class SeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recording files go in this temporary directory, so it must exist. resetWorld runs
        // without a config here; tests that need a particular product call it again with one.
        ASSERT_TRUE(dir_.isValid());
        resetWorld();
    }
    void TearDown() override
    {
        // Closes the link while its backend is still chosen, then clears the choice, so no test
        // leaves its replay or recorder chosen for the next.
        ControllerLink::instance().close();
        chooseHidBackend(nullptr);
    }

    // Files live under dir_, which QTemporaryDir removes when the fixture is destroyed.
    std::string path(const char *name) const { return dir_.filePath(name).toStdString(); }

    // Records `session` against the simulated controller into `file`.
    void record(const std::string &file, const std::function<void()> &session)
    {
        // "w" creates or truncates the file that the recorder writes through.
        std::FILE *out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        {
            // The recorder passes each call on to the simulated controller and writes it down. Its
            // program name and version go into the header, as the header test checks.
            RecordingBackend recorder(simController(), out, "replay_format_tests", "1.8");
            chooseHidBackend(&recorder);
            session();
            // The link is closed while the recorder is still chosen, so the final close is
            // recorded (the op list ends in close). Only then is the choice cleared, and the
            // recorder's scope ends before the world is reset.
            ControllerLink::instance().close();
            chooseHidBackend(nullptr);
        }
        // After recording, the simulated controller starts unplugged, so whatever the replay
        // answers can only come from the file.
        resetWorld(unplugged());
    }

    static SimConfig unplugged()
    {
        // startUnplugged is the only field this config changes.
        SimConfig config;
        config.startUnplugged = true;
        return config;
    }

    // Parses the text and builds a replay from it, naming it session.rec for messages, then
    // chooses it as the backend. A parse failure fails the test, but a replay is still built from
    // whatever was read. Each report is appended to messages_; the expected messages each end in a
    // line end. The default speed of 0 is what takeBackendChoice gives when no --replay-speed is
    // passed.
    std::unique_ptr<ReplayBackend> replayOf(const std::string &text, double speed = 0)
    {
        hidrec::Recording recording;
        std::string error;
        EXPECT_TRUE(hidrec::readRecording(text, recording, error)) << error;
        auto replay = std::make_unique<ReplayBackend>(std::move(recording), "session.rec", speed);
        replay->setReporter([this](const std::string &line) { messages_ += line; });
        chooseHidBackend(replay.get());
        return replay;
    }

    QTemporaryDir dir_;
    // Every line the replay reported during the current test, concatenated in order.
    std::string messages_;
};

TEST_F(SeamTest, ReplayGivesTheProgramWhatTheControllerSaid)
{
    // A chosen product and firmware minor that the replayed state must show without the
    // controller.
    SimConfig config;
    config.product = SimProduct::KVA;
    config.fwMinor = 7;
    resetWorld(config);
    const std::string file = path("session.rec");
    int recordedTx = 0;
    std::vector<std::uint8_t> recordedFrame;
    // Records one status read and one raw frame, and keeps what the program saw to compare after
    // the replay.
    record(file, [&] {
        ASSERT_EQ(ReadStatus(), 1);
        ASSERT_EQ(ReadFrame(kFrameRaw), 1);
        const ControllerState &s = ControllerState::instance();
        recordedTx = s.txChannels;
        recordedFrame.assign(std::begin(s.rawFrame), std::end(s.rawFrame));
    });
    ASSERT_GT(recordedTx, 0);

    // Replays against the unplugged controller: the same two reads must succeed and fill the state
    // the same way.
    auto replay = replayOf(fileText(file));
    EXPECT_EQ(ReadStatus(), 1);
    EXPECT_EQ(ReadFrame(kFrameRaw), 1);
    // The close uses up the recorded close, after which finished() reports that the whole
    // recording was used.
    ControllerLink::instance().close();
    const ControllerState &replayed = ControllerState::instance();
    EXPECT_EQ(replayed.productLine, "KVA");
    EXPECT_EQ(replayed.fwMinor, 7);
    EXPECT_EQ(replayed.txChannels, recordedTx);
    EXPECT_EQ(std::vector<std::uint8_t>(std::begin(replayed.rawFrame), std::end(replayed.rawFrame)),
              recordedFrame);
    EXPECT_TRUE(replay->finished());
    EXPECT_EQ(messages_, "");
    // The simulated controller counts no set, so every answer came from the file.
    EXPECT_EQ(simController().setFeatureCount(), 0) << "the controller is never reached";
}

TEST_F(SeamTest, ARequestThatDiffersEndsTheReplayNamingTheEntryAndBothByteStrings)
{
    const std::string file = path("session.rec");
    // The recording holds two status reads with a threshold of 12 set between them.
    record(file, [] {
        ASSERT_EQ(ReadStatus(), 1);
        ControllerState::instance().threshold = 12;
        ASSERT_EQ(SetThreshold(), 1);
        ASSERT_EQ(ReadStatus(), 1);
    });
    const std::string text = fileText(file);
    // The threshold request, as the program will send it differently.
    const std::string sent = "03" + std::string("1C") + "0C";
    std::istringstream lines(text);
    std::string line;
    int number = 0, thresholdLine = 0;
    // Finds the file line of the threshold's set: the first set entry whose data begins 03 but not
    // 0350, so sets beginning 0350 are passed over.
    while (std::getline(lines, line)) {
        ++number;
        if (line.find("\"op\":\"set\"") != std::string::npos && line.find("\"data\":\"03") != std::string::npos
            && line.find("\"data\":\"0350") == std::string::npos && thresholdLine == 0)
            thresholdLine = number;
    }
    ASSERT_NE(thresholdLine, 0) << text;

    auto replay = replayOf(text);
    ASSERT_EQ(ReadStatus(), 1);
    // 13 where 12 was recorded makes the request differ: 0D against 0C, at the place the message
    // names as byte 2.
    ControllerState::instance().threshold = 13;
    EXPECT_EQ(SetThreshold(), -1);
    EXPECT_NE(messages_.find("replay of session.rec ended: the entry on line " + std::to_string(thresholdLine)
                             + " differs"),
              std::string::npos)
        << messages_;
    EXPECT_NE(messages_.find("0D00000000"), std::string::npos) << "the program's bytes: " << messages_;
    EXPECT_NE(messages_.find("0C00000000"), std::string::npos) << "the recorded bytes: " << messages_;
    EXPECT_NE(messages_.find("(byte 2)"), std::string::npos) << messages_;
    // ended() turns true once a difference ends the replay. finished() is what the other tests
    // check for a recording that was used up.
    EXPECT_TRUE(replay->ended());

    // From then on the controller is gone, for every kind of call.
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_FALSE(ControllerLink::instance().isOpen());
    // The list starts with one entry, so the test shows that listInterfaces empties it rather than
    // leaving it alone.
    std::vector<HidInterfaceInfo> list{HidInterfaceInfo{}};
    EXPECT_TRUE(chosenHidBackend().listInterfaces(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(chosenHidBackend().openReadWrite("sim://controller/0/col02"), kInvalidHid);
    std::uint8_t report[64] = {3};
    EXPECT_FALSE(chosenHidBackend().setFeature(1, report, 64));
    EXPECT_EQ(chosenHidBackend().getFeature(1, report, 64), 0u);
    // The end is reported once, as a single line, however many calls follow it.
    EXPECT_EQ(std::count(messages_.begin(), messages_.end(), '\n'), 1) << "said once: " << messages_;
}

TEST_F(SeamTest, ARecordingThatRunsOutEndsTheReplayNamingIt)
{
    const std::string file = path("session.rec");
    // The recording holds just one status read, so a second read asks for more than the file
    // holds.
    record(file, [] { ASSERT_EQ(ReadStatus(), 1); });
    auto replay = replayOf(fileText(file));
    EXPECT_EQ(ReadStatus(), 1);
    // The close uses up the last recorded entry, which makes finished() true before the extra
    // read.
    ControllerLink::instance().close();
    EXPECT_TRUE(replay->finished());
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_NE(messages_.find("replay of session.rec ended: the recording holds nothing after its last "
                             "entry"),
              std::string::npos)
        << messages_;
    // The message names the call asked for past the end; a status read begins with a list.
    EXPECT_NE(messages_.find("the program asked for list"), std::string::npos) << messages_;
}

TEST_F(SeamTest, AnUnplugIsNotedWhereTheProgramSawIt)
{
    const std::string file = path("session.rec");
    // Unplugs between reads: the two reads while unplugged fail, and the recorder notes the unplug
    // at the transfer that failed.
    record(file, [] {
        ASSERT_EQ(ReadStatus(), 1);
        simController().unplug();
        EXPECT_EQ(ReadStatus(), -1);
        EXPECT_EQ(ReadStatus(), -1);
        simController().replug();
        EXPECT_EQ(ReadStatus(), 1);
    });
    const std::string text = fileText(file);
    const std::size_t note = text.find(R"("op":"unplug","cause":"a transfer on sim://controller/)");
    ASSERT_NE(note, std::string::npos) << text;
    // The cause must end in "/col02 failed". That 15-character text ends with the note's closing
    // brace, so it starts 14 characters before the first '}' after the note.
    EXPECT_EQ(text.find("/col02 failed\"}", note), text.find('}', note) - 14) << text.substr(note);
    // The replay passes the notes by and fails the same transfers.
    auto replay = replayOf(text);
    EXPECT_EQ(ReadStatus(), 1);
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(ReadStatus(), 1);
    ControllerLink::instance().close();
    EXPECT_TRUE(replay->finished()) << messages_;
    EXPECT_EQ(messages_, "");
}

TEST_F(SeamTest, SpeedOneKeepsTheRecordedPause)
{
    // Two lists 300000 µs apart. At speed 1 the second list waits about 300 ms after the first,
    // and the bound allows 10 ms less.
    const std::string text = kHeader + "\n"
                             + R"({"t":0,"op":"list","ok":true,"interfaces":[]})" + "\n"
                             + R"({"t":300000,"op":"list","ok":true,"interfaces":[]})" + "\n";
    auto replay = replayOf(text, 1);
    std::vector<HidInterfaceInfo> list;
    const auto start = std::chrono::steady_clock::now();
    chosenHidBackend().listInterfaces(list);
    chosenHidBackend().listInterfaces(list);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_TRUE(replay->finished());
}

TEST_F(SeamTest, TheRecordingHoldsTheHeaderAndOnlyTheControllersTraffic)
{
    const std::string file = path("session.rec");
    record(file, [] { ASSERT_EQ(ReadStatus(), 1); });
    const std::string text = fileText(file);
    // The file must begin with the header line, holding the program name and version given to the
    // recorder, followed by its line end.
    EXPECT_EQ(text.rfind(
                  R"({"format":"ctrltool-hid-recording","version":1,"program":"replay_format_tests","program_version":"1.8"})"
                  "\n",
                  0),
              0u)
        << text;
    hidrec::Recording recording;
    std::string error;
    ASSERT_TRUE(hidrec::readRecording(text, recording, error)) << error;
    std::vector<std::string> ops;
    for (std::size_t i = 0; i < recording.size(); ++i)
        ops.push_back(hidrec::opName(recording.entry(i).op));
    // Only controller calls are recorded: one list, two query rounds of open_query, attributes,
    // usage and close, then the open, set, get and close of the status read itself.
    EXPECT_EQ(ops, (std::vector<std::string>{"list", "open_query", "attributes", "usage", "close",
                                             "open_query", "attributes", "usage", "close", "open",
                                             "set", "get", "close"}));
}

// ---- the recorder's faults ------------------------------------------------------

// A controller whose transfers all fail and whose list can be made to fail:
// what the recorder notes must follow what the program saw, once.
class FailingController final : public HidBackend {
public:
    // listOk and present let a test make the list fail, or succeed without the one interface.
    bool listOk = true;
    std::vector<HidInterfaceInfo> present{{"/dev/hidraw7", 0x0547, 0x3003, 0xFF00, 0x0001}};

    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override
    {
        // Fills out with present only when listOk; a failed list leaves out empty and returns
        // false.
        out = listOk ? present : std::vector<HidInterfaceInfo>{};
        return listOk;
    }
    // Opens return the fixed handles 4 and 5, while attributes, usage, sets and gets all fail, so
    // every transfer after an open fails.
    HidHandle openForQuery(const std::string &) override { return 4; }
    bool readAttributes(HidHandle, std::uint16_t &, std::uint16_t &) override { return false; }
    bool readTopLevelUsage(HidHandle, std::uint16_t &, std::uint16_t &) override { return false; }
    HidHandle openReadWrite(const std::string &) override { return 5; }
    bool setFeature(HidHandle, const std::uint8_t *, std::size_t) override { return false; }
    std::size_t getFeature(HidHandle, std::uint8_t *, std::size_t) override { return 0; }
    void close(HidHandle) override {}
    int lastError() override { return 0; }
    std::string lockPath(const std::string &) override { return {}; }
};

// Counts unplug notes by finding each "op":"unplug" in the text, searching again from one past the
// last hit.
int unplugNotes(const std::string &text)
{
    int count = 0;
    for (std::size_t at = text.find("\"op\":\"unplug\""); at != std::string::npos;
         at = text.find("\"op\":\"unplug\"", at + 1))
        ++count;
    return count;
}

TEST(Recorder, NotesAnUnplugOncePerConnectionAndNeverForAListThatFailed)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("notes.rec").toStdString();
    FailingController controller;
    {
        // The FILE goes straight to the recorder. The counts inside this scope read the file while
        // the recorder lives, so they rely on each line reaching the file as it is written.
        RecordingBackend recorder(controller, std::fopen(file.c_str(), "w"), "p", "1");
        std::vector<HidInterfaceInfo> list;
        recorder.listInterfaces(list);
        const HidHandle h = recorder.openReadWrite("/dev/hidraw7");
        std::uint8_t report[64] = {3};
        // The set, the get and the second set all fail on one connection, so only the first
        // failure adds a note.
        recorder.setFeature(h, report, 64);
        recorder.getFeature(h, report, 64);
        recorder.setFeature(h, report, 64);
        EXPECT_EQ(unplugNotes(fileText(file)), 1) << "one failed transfer shows the unplug";

        // A list that could not be taken says nothing about the controller.
        const HidHandle again = recorder.openReadWrite("/dev/hidraw7");
        // A failed list adds no note, even though it leaves the list empty.
        controller.listOk = false;
        recorder.listInterfaces(list);
        EXPECT_EQ(unplugNotes(fileText(file)), 1) << fileText(file);
        controller.listOk = true;
        // A list that succeeds without /dev/hidraw7 adds the second note. Its cause is checked
        // after the scope.
        controller.present.clear();
        recorder.listInterfaces(list);
        EXPECT_EQ(unplugNotes(fileText(file)), 2);
        recorder.close(again);
    }
    EXPECT_NE(fileText(file).find(R"("cause":"the list no longer holds /dev/hidraw7")"), std::string::npos);
}

TEST(Recorder, ALineThatCannotBeWrittenIsToldOnceAndTheRestIsNotWritten)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("full.rec").toStdString();
    // A file size limit stands in for a disk with 400 bytes left: the write
    // past it fails (SIGXFSZ ignored) as ENOSPC would.
    struct rlimit before {};
    // The current limits are saved, to be restored once the recorder is gone.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 400;
    // SIGXFSZ is ignored before the limit is lowered, because its default action ends the process.
    // With the signal ignored, the write past the limit fails with EFBIG, whose text is "File too
    // large".
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    FailingController controller;
    std::vector<std::string> told;
    bool finished = true;
    std::string problem;
    std::vector<HidInterfaceInfo> list;
    {
        // The last argument starts every problem text, as in "record full.rec: File too large".
        RecordingBackend recorder(controller, std::fopen(file.c_str(), "w"), "p", "1", "record full.rec");
        recorder.setFailureReporter([&told](const std::string &text) { told.push_back(text); });
        EXPECT_EQ(recorder.problem(), "");
        // The header and twenty list entries need more than 400 bytes, so some write fails part
        // way through.
        for (int i = 0; i < 20; ++i)
            recorder.listInterfaces(list);
        problem = recorder.problem();
        // finish() returns false once any write has failed.
        finished = recorder.finish();
        // The calls themselves still go on to the controller.
        list.clear();
        // After the failure the recorder still forwards calls: the list succeeds with the
        // controller's one interface.
        EXPECT_TRUE(recorder.listInterfaces(list));
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    // The problem is told once through the failure reporter, and the file stops at exactly the 400
    // bytes the limit allowed.
    EXPECT_EQ(problem, "record full.rec: File too large");
    EXPECT_EQ(told, std::vector<std::string>{"record full.rec: File too large"});
    EXPECT_FALSE(finished);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(fileText(file).size(), 400u);
}

// Every line reached the file, but the close failed (a network file
// system says so only there): the recording may be lost, and the run must
// not pass as recorded.
TEST(Recorder, AFailingCloseAtTheEndIsTold)
{
    struct Sink {
        // Collects every byte the FILE writes, so the test can count lines without a real file.
        std::string written;
    } sink;
    // fopencookie, a GNU C library call, builds a FILE from these callbacks. write takes every
    // byte, and close fails with EIO, like a file system that reports an error only at close.
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *data, std::size_t size) -> ssize_t {
        static_cast<Sink *>(cookie)->written.append(data, size);
        return static_cast<ssize_t>(size);
    };
    io.close = [](void *) {
        errno = EIO;
        return -1;
    };
    std::FILE *file = ::fopencookie(&sink, "w", io);
    ASSERT_NE(file, nullptr);
    FailingController controller;
    std::vector<std::string> told;
    // The recorder is declared after sink, so sink outlives it.
    RecordingBackend recorder(controller, file, "p", "1", "record nfs.rec");
    recorder.setFailureReporter([&told](const std::string &text) { told.push_back(text); });
    std::vector<HidInterfaceInfo> list;
    recorder.listInterfaces(list);
    EXPECT_EQ(recorder.problem(), "");
    // finish() closes the FILE. The failing close makes it return false, and problem() carries
    // strerror's text for EIO after the recorder's prefix.
    EXPECT_FALSE(recorder.finish());
    EXPECT_EQ(recorder.problem(), "record nfs.rec: Input/output error");
    EXPECT_EQ(told, std::vector<std::string>{"record nfs.rec: Input/output error"});
    // A second finish() still answers false.
    EXPECT_FALSE(recorder.finish()) << "asked again, the answer stays";
    // Both the header and the one list entry were written, giving two line ends; the loss comes
    // only at close.
    EXPECT_EQ(std::count(sink.written.begin(), sink.written.end(), '\n'), 2) << "header and list written";
}

TEST_F(SeamTest, AGetIsAnsweredOnlyForTheLengthItWasRecordedWith)
{
    // A get recorded for 64 bytes: 128 'A' hex digits make 64 bytes of 0xAA.
    const std::string text = kHeader + "\n"
                             + R"({"t":0,"op":"get","handle":3,"id":3,"length":64,"received":64,"data":")"
                             + std::string(128, 'A') + "\"}\n";
    auto replay = replayOf(text);
    // The program asks for 9 bytes. The replay must refuse rather than cut the 64 recorded bytes
    // short, so the buffer stays as it was and the call returns 0.
    std::uint8_t small[9] = {3, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t before[9] = {3, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(chosenHidBackend().getFeature(3, small, sizeof small), 0u);
    EXPECT_TRUE(std::equal(std::begin(small), std::end(small), std::begin(before)));
    EXPECT_TRUE(replay->ended());
    // The message names both requests by handle, report id and length.
    EXPECT_NE(messages_.find("the entry on line 2 differs: the program asked for get on handle 3 of report 3, 9 "
                             "bytes, the recording holds get on handle 3 of report 3, 64 bytes"),
              std::string::npos)
        << messages_;
}

TEST_F(SeamTest, AStopEndsARecordedPause)
{
    // Three seconds: a pause that ignored the stop would end in time and
    // answer the list, and the replay would not have ended.
    const std::string text = kHeader + "\n" + R"({"t":3000000,"op":"list","ok":true,"interfaces":[]})" + "\n";
    // Speed 1 keeps the 3 s pause before the only entry.
    auto replay = replayOf(text, 1);
    std::atomic<bool> stop{false};
    // The replay consults this predicate during the pause; the thread sets the flag after 100 ms.
    replay->setStopCheck([&stop] { return stop.load(); });
    std::thread signal([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    std::vector<HidInterfaceInfo> list;
    chosenHidBackend().listInterfaces(list);
    // The thread is joined before the checks, so it has finished.
    signal.join();
    EXPECT_TRUE(replay->ended());
    EXPECT_EQ(messages_, "replay of session.rec ended: a stop was asked for while it kept the recorded "
                         "pause before the entry on line 2\n");
}

TEST_F(SeamTest, TheLatestTimeARecordingHoldsIsAPauseAtEverySpeed)
{
    // 2^50 µs: the pause's end, slowed to 0.01 and counted in the clock's
    // nanoseconds, must not wrap round to a time already past.
    const std::string text = kHeader + "\n" + R"({"t":1125899906842624,"op":"list","ok":true,"interfaces":[]})" + "\n";
    // 2^50 µs is about 1.13e15 µs. At speed 0.01 the pause grows a hundredfold, to about 1.13e17
    // µs or 1.13e20 ns, past the largest signed 64-bit count of about 9.22e18 ns. At every speed,
    // the stop after 150 ms must be what ends the call.
    for (const double speed : {0.01, 0.1, 1.0, 1000.0}) {
        messages_.clear();
        auto replay = replayOf(text, speed);
        std::atomic<bool> stop{false};
        replay->setStopCheck([&stop] { return stop.load(); });
        std::thread signal([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            stop = true;
        });
        std::vector<HidInterfaceInfo> list;
        chosenHidBackend().listInterfaces(list);
        signal.join();
        EXPECT_TRUE(replay->ended()) << speed;
        EXPECT_EQ(messages_, "replay of session.rec ended: a stop was asked for while it kept the recorded "
                             "pause before the entry on line 2\n")
            << speed;
        // The choice is cleared before replay goes out of scope at the end of the iteration, so
        // the chosen backend never points at a destroyed replay.
        chooseHidBackend(nullptr);
    }
}

// The recording's text in a message is shown escaped: an edited path
// cannot clear the screen, set the title or forge a verdict line.
TEST_F(SeamTest, ARecordedPathReachesTheMessageEscaped)
{
    // The path holds ESC sequences, a BEL, a line end and a backslash, all given as JSON escapes.
    const std::string text = kHeader + "\n"
                             + R"({"t":0,"op":"open","path":"/dev/hidraw3\u001b[2J\u001b]0;pwned\u0007\nall lines respond\\","handle":3})"
                             + "\n";
    auto replay = replayOf(text);
    // A different path makes the open differ, so it fails with the invalid handle.
    EXPECT_EQ(chosenHidBackend().openReadWrite("/dev/hidraw4"), kInvalidHid);
    // Control bytes appear as \xHH in capitals, the line end as \n and the backslash doubled, so
    // the message stays one printable line.
    EXPECT_EQ(messages_, "replay of session.rec ended: the entry on line 2 differs: the program asked for "
                         "open /dev/hidraw4, the recording holds open /dev/hidraw3\\x1B[2J\\x1B]0;pwned\\x07"
                         "\\nall lines respond\\\\\n");
}

// ---- the options ---------------------------------------------------------------

struct ChoiceCase {
    const char *name;
    // Arguments after the program name, and what must remain of them once the options are taken
    // out.
    std::vector<std::string> arguments;
    std::vector<std::string> left;  // what the program still sees
    std::string record;
    std::string replay;
    double speed;
    // The expected error text, empty when the options are accepted.
    std::string error;
};

// Prints only the case name in gtest output.
void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, TakesItsOptionsOutOfTheArguments)
{
    const ChoiceCase &c = GetParam();
    // storage owns the strings and argv points into them, with the program name first and a null
    // after the last, like main's argv.
    std::vector<std::string> storage = c.arguments;
    storage.insert(storage.begin(), "ctrltool_cli");
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    // takeBackendChoice lowers argc and shifts argv to remove the options it took.
    const BackendChoice choice = takeBackendChoice(argc, argv.data());
    EXPECT_EQ(choice.error, c.error);
    EXPECT_EQ(choice.recordPath, c.record);
    EXPECT_EQ(choice.replayPath, c.replay);
    EXPECT_DOUBLE_EQ(choice.replaySpeed, c.speed);
    // What remains after the program name, up to the new argc.
    std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(left, c.left);
    // The array must still end in a null at the new argc.
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
}

// Options are taken anywhere before "--", in either "--opt value" or "--opt=value" form; after
// "--" nothing is taken. A speed of 0 means none was given. A speed outside 0.01 to 1000 is still
// stored along with its error. --replay-speed without --replay is an error, and an option missing
// its value is still removed from the arguments.
INSTANTIATE_TEST_SUITE_P(
    Options, Choice,
    ::testing::Values(
        ChoiceCase{"None", {"info", "--json"}, {"info", "--json"}, "", "", 0, ""},
        ChoiceCase{"Record", {"--record", "a.rec", "info"}, {"info"}, "a.rec", "", 0, ""},
        ChoiceCase{"ReplayAfterCommand", {"test-lines", "--replay=b.rec"}, {"test-lines"}, "", "b.rec", 0, ""},
        ChoiceCase{"Speed", {"--replay", "b.rec", "--replay-speed", "0.5", "frame", "raw"},
                   {"frame", "raw"}, "", "b.rec", 0.5, ""},
        ChoiceCase{"Both", {"--replay", "b.rec", "--record", "c.rec"}, {}, "c.rec", "b.rec", 0, ""},
        ChoiceCase{"AfterDoubleDash", {"params", "load", "--", "--record"},
                   {"params", "load", "--", "--record"}, "", "", 0, ""},
        ChoiceCase{"MissingFile", {"info", "--record"}, {"info"}, "", "", 0, "--record needs a value"},
        ChoiceCase{"ZeroSpeed", {"--replay", "b.rec", "--replay-speed", "0"}, {}, "", "b.rec", 0,
                   "--replay-speed 0 is not a speed from 0.01 to 1000 (1 keeps the recorded pauses)"},
        ChoiceCase{"SlowestSpeed", {"--replay", "b.rec", "--replay-speed", "0.01"}, {}, "", "b.rec", 0.01, ""},
        ChoiceCase{"FastestSpeed", {"--replay", "b.rec", "--replay-speed", "1000"}, {}, "", "b.rec", 1000, ""},
        ChoiceCase{"BelowSlowest", {"--replay", "b.rec", "--replay-speed", "0.0099"}, {}, "", "b.rec", 0.0099,
                   "--replay-speed 0.0099 is not a speed from 0.01 to 1000 (1 keeps the recorded pauses)"},
        ChoiceCase{"AboveFastest", {"--replay", "b.rec", "--replay-speed", "1000.5"}, {}, "", "b.rec", 1000.5,
                   "--replay-speed 1000.5 is not a speed from 0.01 to 1000 (1 keeps the recorded pauses)"},
        ChoiceCase{"SpeedWithoutReplay", {"--replay-speed", "1"}, {}, "", "", 1,
                   "--replay-speed goes with --replay"}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return info.param.name; });

TEST(ChoiceApplied, ARecordingThatCannotBeReadIsRefusedWithItsLine)
{
    QTemporaryDir dir;
    const std::string bad = dir.filePath("bad.rec").toStdString();
    // A header and an entry with no "op": the error carries the file path and the reader's line
    // number.
    std::ofstream(bad) << kHeader << "\n{\"t\":1}\n";
    BackendChoice choice;
    choice.replayPath = bad;
    std::string error;
    EXPECT_FALSE(applyBackendChoice(choice, "ctrltool", error));
    EXPECT_EQ(error, "replay " + bad + ": line 2: \"op\" is missing");

    // A missing file fails with the system's message text.
    choice.replayPath = dir.filePath("missing.rec").toStdString();
    EXPECT_FALSE(applyBackendChoice(choice, "ctrltool", error));
    EXPECT_EQ(error, "replay " + choice.replayPath + ": cannot be read: No such file or directory");

    // /dev/zero is refused as not being a regular file.
    choice.replayPath = "/dev/zero";
    EXPECT_FALSE(applyBackendChoice(choice, "ctrltool", error));
    EXPECT_EQ(error, "replay /dev/zero: is not a regular file (a device, a FIFO or a socket)");

    choice.replayPath.clear();
    // A record path in a directory that does not exist fails when the file is opened.
    choice.recordPath = dir.filePath("no/such/dir/x.rec").toStdString();
    EXPECT_FALSE(applyBackendChoice(choice, "ctrltool", error));
    EXPECT_EQ(error, "record " + choice.recordPath + ": No such file or directory");

    // The header does not go in: the run does not start.
    choice.recordPath = "/dev/full";
    // /dev/full opens, but every write to it fails with ENOSPC.
    EXPECT_FALSE(applyBackendChoice(choice, "ctrltool", error));
    EXPECT_EQ(error, "record /dev/full: No space left on device");
}

} // namespace
