#pragma once

#include "transport/HidBackend.h"

#include <cstdint>
#include <string>
#include <vector>

// A recording of one program's HID traffic: one JSON object a line, so a
// person can read it and a crash keeps every line written before it.
//
//   line 1   {"format":"ctrltool-hid-recording","version":1,"program":"ctrltool_cli","program_version":"1.8"}
//   then     one line per backend call, in the order the program made them
//
// Every call line has "t" (microseconds since the program started) and "op"
// (list, open_query, attributes, usage, open, set, get, close); "unplug"
// lines only tell a reader where the controller went away and are not
// calls, and a "stop" line is where a signal asked the program to stop. Nothing else of the program goes in: no settings, no passwords.
namespace hidrec {

constexpr int kFormatVersion = 1;
constexpr const char *kFormatName = "ctrltool-hid-recording";

// What the recorder writes and the reader takes, one set for both: a line
// the recorder can write is never one the reader refuses. A path is as long
// as the system lets one be; a list holds every interface of a busy
// machine. The longest line follows from them: every byte of every path
// escaped as \u00XX, and the fixed text around each interface.
constexpr std::size_t kMaxPathLength = 4096;
constexpr std::size_t kMaxInterfaces = 256;
constexpr std::size_t kMaxReportBytes = 64;
constexpr std::size_t kMaxCauseLength = kMaxPathLength + 64;
constexpr std::size_t kMaxProgramName = 256;
constexpr std::size_t kMaxProgramVersion = 64;
constexpr std::size_t kMaxInterfaceText = 6 * kMaxPathLength + 128;
constexpr std::size_t kMaxLineLength = kMaxInterfaces * kMaxInterfaceText + 256;
constexpr std::size_t kMaxEntries = 4000000;
constexpr std::int64_t kMaxTime = std::int64_t(1) << 50;

// The reader's bounds, one struct so a test can move one of them.
struct Limits {
    std::size_t lineLength = kMaxLineLength;
    std::size_t entries = kMaxEntries;
    std::size_t interfaces = kMaxInterfaces;
};

enum class Op : std::uint8_t { List, OpenQuery, Attributes, Usage, Open, Set, Get, Close, Unplug, Stop };

const char *opName(Op op);

struct Entry {
    Op op = Op::List;
    std::int64_t time = 0;               // µs since the start
    bool ok = false;                     // list, attributes, usage, set
    std::vector<HidInterfaceInfo> interfaces;  // list
    std::string path;                    // open_query, open
    HidHandle handle = kInvalidHid;      // the handle used, or the one an open returned
    int error = 0;                       // failed open: the system's error number
    std::uint16_t first = 0, second = 0; // attributes: vendor, product; usage: page, usage
    std::vector<std::uint8_t> bytes;     // set: what was sent; get: what arrived
    std::uint8_t reportId = 0;           // get: the report asked for
    std::size_t length = 0;              // get: the buffer's length
    std::string cause;                   // unplug: how it showed
    int signal = 0;                      // stop: the signal that asked the program to stop
};

struct Header {
    int version = 0;
    std::string program;
    std::string programVersion;
};

// Lines as the recorder writes them, without their line end. Text longer
// than its limit is cut to it (a cause) and a list to its first
// kMaxInterfaces interfaces, so every line stays within kMaxLineLength.
std::string headerLine(const std::string &program, const std::string &programVersion);
std::string entryLine(const Entry &entry);

// One line of a recording, without its line end. An empty `error` means it
// was read; otherwise it says what is wrong with it.
Header readHeader(const std::string &line, std::string &error);
Entry readEntry(const std::string &line, std::string &error, const Limits &limits = {});

// A recording's entries, each held as the text it was read from and read
// again when it is asked for: a recording of millions of short entries
// takes about its file's size in memory, not many times it.
class Recording {
public:
    Header header;

    std::size_t size() const { return ops_.size(); }
    bool empty() const { return ops_.empty(); }
    Op op(std::size_t i) const { return ops_[i]; }
    Entry entry(std::size_t i) const;
    // The file line of an entry, and of the last one (1 without any), for messages.
    int line(std::size_t i) const { return lines_[i]; }
    int lastLine() const { return lines_.empty() ? 1 : lines_.back(); }

    // A line that reads as an entry of `op`, on file line `line`.
    void add(const std::string &text, Op op, int line);

private:
    std::string text_;
    std::vector<std::size_t> ends_;
    std::vector<Op> ops_;
    std::vector<int> lines_;
};

// Takes a recording line by line, as it arrives: from a whole text or in
// pieces from a file, with the same verdicts.
class RecordingReader {
public:
    explicit RecordingReader(Recording &out, Limits limits = {});

    // One line without its line end; `ended` false for a last line that had
    // none. False with "line N: what is wrong" in `error`.
    bool line(std::string text, bool ended, std::string &error);
    // After the last line: false when there was no header at all.
    bool finish(std::string &error) const;
    // The longest line taken: a line that has grown past it is refused
    // before the rest of it is read.
    std::size_t lineLimit() const { return limits_.lineLength; }
    std::string tooLong() const;

private:
    Recording &out_;
    Limits limits_;
    int lineNumber_ = 0;
    bool headerRead_ = false;
};

// A whole recording; false with "line N: what is wrong" in `error` when any
// line is malformed, too long, or the file holds too much. A last line
// without its line end that cannot be read is taken as cut off and left out.
bool readRecording(const std::string &text, Recording &out, std::string &error,
                   const Limits &limits = {});
// A regular file, read in pieces: a device, a FIFO or a folder is refused
// before a byte is read, and a file that cannot be opened says why.
bool loadRecording(const std::string &path, Recording &out, std::string &error,
                   const Limits &limits = {});

std::string hexBytes(const std::uint8_t *data, std::size_t length);

} // namespace hidrec
