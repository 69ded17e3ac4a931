// The recording's bounds, held from both sides: what the recorder writes at
// every limit is read back whole, one past a limit is refused, and the
// lines are read as JSON is written.
#include "transport/HidRecording.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using hidrec::Entry;
using hidrec::Op;

const std::string kHeader =
    R"({"format":"ctrltool-hid-recording","version":1,"program":"p","program_version":"1"})";

// Every byte a path may hold, the ones escaped longest (control bytes) first.
std::string worstPath(std::size_t length, char tag)
{
    std::string path(length, '\x01');
    path[length - 1] = tag;
    return path;
}

// One entry of each op with every field at its largest: time kMaxTime, kMaxInterfaces interfaces,
// paths of kMaxPathLength and reports of kMaxReportBytes.
std::vector<Entry> entriesAtTheirLimits()
{
    std::vector<Entry> entries;
    auto add = [&entries](Op op) -> Entry & {
        entries.emplace_back();
        entries.back().op = op;
        entries.back().time = hidrec::kMaxTime;
        return entries.back();
    };
    Entry &list = add(Op::List);
    list.ok = true;
    // Each interface gets its own tag letter, cycling through A to Z: i = 27 gives 'B'.
    for (std::size_t i = 0; i < hidrec::kMaxInterfaces; ++i)
        list.interfaces.push_back({worstPath(hidrec::kMaxPathLength, static_cast<char>('A' + i % 26)),
                                   0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    for (const Op op : {Op::OpenQuery, Op::Open}) {
        Entry &open = add(op);
        open.path = worstPath(hidrec::kMaxPathLength, '"');
        open.handle = kInvalidHid;
        open.error = 100000;
    }
    for (const Op op : {Op::Attributes, Op::Usage}) {
        Entry &pair = add(op);
        pair.handle = hidrec::kMaxTime;
        pair.ok = true;
        pair.first = 0xFFFF;
        pair.second = 0xFFFF;
    }
    Entry &set = add(Op::Set);
    set.handle = 3;
    set.bytes.assign(hidrec::kMaxReportBytes, 0xFF);
    Entry &get = add(Op::Get);
    get.handle = 3;
    get.reportId = 255;
    get.length = hidrec::kMaxReportBytes;
    get.bytes.assign(hidrec::kMaxReportBytes, 0xEE);
    add(Op::Close).handle = 3;
    // An unplug's cause names the device's path.
    add(Op::Unplug).cause = "a transfer on " + worstPath(hidrec::kMaxPathLength, '\\') + " failed";
    add(Op::Stop).signal = 64;
    return entries;
}

// The read entry is checked against the written one field by field. Of the interfaces only the
// paths are compared, and ok, second and length are not compared here.
void expectSame(const Entry &read, const Entry &written)
{
    EXPECT_EQ(read.op, written.op);
    EXPECT_EQ(read.time, written.time);
    // ASSERT stops the test before the loop indexes past the shorter list.
    ASSERT_EQ(read.interfaces.size(), written.interfaces.size());
    for (std::size_t i = 0; i < read.interfaces.size(); ++i)
        EXPECT_EQ(read.interfaces[i].path, written.interfaces[i].path) << "interface " << i;
    EXPECT_EQ(read.path, written.path);
    EXPECT_EQ(read.handle, written.handle);
    EXPECT_EQ(read.error, written.error);
    EXPECT_EQ(read.first, written.first);
    EXPECT_EQ(read.bytes, written.bytes);
    EXPECT_EQ(read.reportId, written.reportId);
    EXPECT_EQ(read.cause, written.cause);
    EXPECT_EQ(read.signal, written.signal);
}

TEST(RecordingBounds, EveryKindOfEntryWrittenAtItsLimitsIsReadBackFromAFile)
{
    const std::vector<Entry> written = entriesAtTheirLimits();
    // The header is at its limits too: a program name of escaped control bytes and a version of
    // kMaxProgramVersion characters.
    std::string text = hidrec::headerLine(std::string(hidrec::kMaxProgramName, '\x1F'),
                                          std::string(hidrec::kMaxProgramVersion, 'v'))
                       + "\n";
    for (const Entry &e : written) {
        const std::string line = hidrec::entryLine(e);
        // Each line written at its limits must stay within the line length the reader enforces, or
        // the reader would refuse what the writer wrote.
        EXPECT_LE(line.size(), hidrec::kMaxLineLength) << hidrec::opName(e.op);
        text += line + "\n";
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath("limits.rec").toStdString();
    // The text goes to a file so that it is read through loadRecording, not from memory.
    std::ofstream(path, std::ios::binary) << text;

    hidrec::Recording recording;
    std::string error;
    ASSERT_TRUE(hidrec::loadRecording(path, recording, error)) << error;
    EXPECT_EQ(recording.header.program, std::string(hidrec::kMaxProgramName, '\x1F'));
    ASSERT_EQ(recording.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(hidrec::opName(written[i].op));
        expectSame(recording.entry(i), written[i]);
    }
}

// More interfaces and a longer cause than allowed are cut to their bounds by entryLine, so
// readEntry reads the line with no error.
TEST(RecordingBounds, WhatGoesPastALimitIsCutByTheWriterNotLeftForTheReaderToRefuse)
{
    Entry list;
    list.op = Op::List;
    list.ok = true;
    list.interfaces.assign(hidrec::kMaxInterfaces + 3, HidInterfaceInfo{"/dev/hidraw0", 1, 2, 3, 4});
    Entry unplug;
    unplug.op = Op::Unplug;
    unplug.cause = std::string(hidrec::kMaxCauseLength + 10, 'c');
    std::string error;
    EXPECT_EQ(hidrec::readEntry(hidrec::entryLine(list), error).interfaces.size(), hidrec::kMaxInterfaces);
    EXPECT_EQ(error, "");
    EXPECT_EQ(hidrec::readEntry(hidrec::entryLine(unplug), error).cause,
              std::string(hidrec::kMaxCauseLength, 'c'));
    EXPECT_EQ(error, "");
}

// ---- each bound at its maximum and one past it --------------------------------------

struct BoundCase {
    const char *name;
    hidrec::Limits limits;
    std::string text;    // the recording, lines ending in \n
    // The case reads when refused is empty; otherwise the read fails with exactly this message.
    std::string refused; // the reader's message; empty: read
};

// gtest prints a failing case by its name instead of dumping its bytes.
void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.name; }

// A short valid entry, padded with spaces below to reach an exact line length.
const std::string kClose = R"({"t":1,"op":"close","handle":3})";

// The fields of Limits not set here keep their defaults.
hidrec::Limits limitsWith(std::size_t lineLength, std::size_t entries, std::size_t interfaces)
{
    hidrec::Limits limits;
    limits.lineLength = lineLength;
    limits.entries = entries;
    limits.interfaces = interfaces;
    return limits;
}

// A list entry with count identical interfaces, with a comma before each but the first.
std::string listOf(int count)
{
    std::string list = R"({"t":1,"op":"list","ok":true,"interfaces":[)";
    for (int i = 0; i < count; ++i)
        list += std::string(i ? "," : "")
                + R"({"path":"p","vendor":"0001","product":"0002","usage_page":"0003","usage":"0004"})";
    return list + "]}";
}

class Bound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bound, HoldsInTextAndInAFile)
{
    const BoundCase &c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.filePath("bound.rec").toStdString();
    std::ofstream(path, std::ios::binary) << c.text;
    // The same case is read from the text and from the file, with the same limits, and both must
    // give the same outcome and message.
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "from a file" : "from a text");
        hidrec::Recording recording;
        std::string error;
        const bool read = fromFile ? hidrec::loadRecording(path, recording, error, c.limits)
                                   : hidrec::readRecording(c.text, recording, error, c.limits);
        EXPECT_EQ(read, c.refused.empty());
        EXPECT_EQ(error, c.refused);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Bound,
    ::testing::Values(
        BoundCase{"HeaderOneLonger", limitsWith(kHeader.size() - 1, 10, 10), kHeader + "\n",
                  "line 1: longer than " + std::to_string(kHeader.size() - 1) + " characters"},
        BoundCase{"EntryLineOfExactlyTheMaximum", limitsWith(kHeader.size(), 10, 10),
                  kHeader + "\n" + kClose + std::string(kHeader.size() - kClose.size(), ' ') + "\n", ""},
        BoundCase{"EntryLineOneLonger", limitsWith(kHeader.size(), 10, 10),
                  kHeader + "\n" + kClose + std::string(kHeader.size() - kClose.size() + 1, ' ') + "\n",
                  "line 2: longer than " + std::to_string(kHeader.size()) + " characters"},
        BoundCase{"EntriesAtTheMaximum", limitsWith(200, 3, 10),
                  kHeader + "\n" + kClose + "\n" + kClose + "\n" + kClose + "\n", ""},
        BoundCase{"OneEntryMore", limitsWith(200, 3, 10),
                  kHeader + "\n" + kClose + "\n" + kClose + "\n" + kClose + "\n" + kClose + "\n",
                  "line 5: more than 3 entries"},
        BoundCase{"InterfacesAtTheMaximum", limitsWith(2000, 10, 3), kHeader + "\n" + listOf(3) + "\n", ""},
        BoundCase{"OneInterfaceMore", limitsWith(2000, 10, 3), kHeader + "\n" + listOf(4) + "\n",
                  "line 2: more than 3 array elements at column 287"}),
    [](const ::testing::TestParamInfo<BoundCase> &info) { return info.param.name; });

// ---- JSON as JSON ----------------------------------------------------------------------

struct StringCase {
    const char *name;
    // The path's bytes as the reader must give them back.
    std::string json; // the path as it stands in the line, quotes included
    std::string bytes;
};

void PrintTo(const StringCase &c, std::ostream *os) { *os << c.name; }

class PathText : public ::testing::TestWithParam<StringCase> {};

TEST_P(PathText, IsReadAsUtf8)
{
    std::string error;
    // The path is the last field, so the case's JSON text stands as its value just before the
    // closing brace.
    const Entry e = hidrec::readEntry(R"({"t":1,"op":"open","handle":2,"path":)" + GetParam().json + "}", error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(e.path, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Json, PathText,
    ::testing::Values(StringCase{"LatinEscape", R"("/dev/\u00e9")", "/dev/\xC3\xA9"},
                      StringCase{"EuroEscape", R"("\u20AC")", "\xE2\x82\xAC"},
                      StringCase{"SurrogatePair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
                      StringCase{"RawUtf8", "\"/dev/\xC3\xA9\"", "/dev/\xC3\xA9"},
                      StringCase{"ControlEscape", R"("a\u0001\n\"\\\/")", "a\x01\n\"\\/"}),
    [](const ::testing::TestParamInfo<StringCase> &info) { return info.param.name; });

TEST(RecordingJson, PathsAreWrittenAsUtf8WithOnlyControlBytesEscaped)
{
    Entry open;
    open.op = Op::Open;
    open.handle = 2;
    open.path = "/dev/\xC3\xA9\xE2\x82\xAC\x01\"\\";
    const std::string line = hidrec::entryLine(open);
    // Adjacent literals join, so the raw multibyte characters sit unescaped between the two
    // raw-string parts.
    EXPECT_NE(line.find(R"("path":"/dev/)" "\xC3\xA9\xE2\x82\xAC" R"(\u0001\"\\")"), std::string::npos)
        << line;
    std::string error;
    EXPECT_EQ(hidrec::readEntry(line, error).path, open.path);
    EXPECT_EQ(error, "");
}

} // namespace
