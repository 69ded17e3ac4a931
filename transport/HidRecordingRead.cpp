/*
 * Reads recording lines back into a header and entries. Each line goes through json::parseLine,
 * then Fields checks that every member the op needs is present, of the right kind and in range,
 * keeping the first problem in the caller's error string; members no op asks for are passed over.
 * RecordingReader takes lines one at a time, reads the first as the header, skips blank ones and
 * keeps each accepted line's text in a Recording, which parses it again in entry(). readRecording
 * feeds a whole text through the same reader that loadRecording uses.
 */
#include "transport/HidRecording.h"
#include "transport/RecordingJson.h"

namespace hidrec {

namespace {

using json::hexDigit;
using json::Object;
using json::Value;

// Field access with the reason when a field is missing or of the wrong kind.
class Fields {
public:
    Fields(const Object &object, std::string &error) : object_(object), error_(error) {}

    // Null when the member is absent or of another kind, with the reason left in the error string;
    // callers stop at the first null.
    const Value *find(const char *name, Value::Kind kind)
    {
        auto it = object_.find(name);
        if (it == object_.end())
            return fail(std::string("\"") + name + "\" is missing");
        if (it->second.kind != kind)
            return fail(std::string("\"") + name + "\" has the wrong type");
        return &it->second;
    }

    bool text(const char *name, std::string &out, std::size_t maxLength)
    {
        const Value *v = find(name, Value::Kind::String);
        if (!v)
            return false;
        // The limit is on the decoded text, after escapes have been turned back into bytes.
        if (v->text.size() > maxLength)
            return refuse(std::string("\"") + name + "\" is too long");
        out = v->text;
        return true;
    }

    bool integer(const char *name, std::int64_t low, std::int64_t high, std::int64_t &out)
    {
        const Value *v = find(name, Value::Kind::Integer);
        if (!v)
            return false;
        if (v->integer < low || v->integer > high)
            return refuse(std::string("\"") + name + "\" is out of range");
        out = v->integer;
        return true;
    }

    bool boolean(const char *name, bool &out)
    {
        const Value *v = find(name, Value::Kind::Boolean);
        if (!v)
            return false;
        out = v->boolean;
        return true;
    }

    // Four hex digits in either case, high digit first: "04d8" goes 4, 77, 1240, giving 0x04D8;
    // "4D8" is refused.
    bool word(const char *name, std::uint16_t &out)
    {
        std::string text;
        if (!this->text(name, text, 4))
            return false;
        if (text.size() != 4)
            return refuse(std::string("\"") + name + "\" is not four hexadecimal digits");
        unsigned value = 0;
        for (const char c : text) {
            const int d = hexDigit(c);
            if (d < 0)
                return refuse(std::string("\"") + name + "\" is not four hexadecimal digits");
            value = value * 16 + static_cast<unsigned>(d);
        }
        out = static_cast<std::uint16_t>(value);
        return true;
    }

    // Two digits a byte, at most 2 * kMaxReportBytes digits: "0A1b" gives {0x0A, 0x1B}, and an
    // empty string gives no bytes.
    bool bytes(const char *name, std::vector<std::uint8_t> &out)
    {
        std::string text;
        if (!this->text(name, text, 2 * kMaxReportBytes))
            return false;
        if (text.size() % 2 != 0)
            return refuse(std::string("\"") + name + "\" has an odd number of digits");
        out.clear();
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int high = hexDigit(text[i]);
            const int low = hexDigit(text[i + 1]);
            if (high < 0 || low < 0)
                return refuse(std::string("\"") + name + "\" is not hexadecimal");
            out.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return true;
    }

    bool handle(HidHandle &out)
    {
        std::int64_t value = 0;
        if (!integer("handle", -1, kMaxTime, value))
            return false;
        out = static_cast<HidHandle>(value);
        return true;
    }

private:
    const Value *fail(const std::string &what)
    {
        refuse(what);
        return nullptr;
    }

    // Only the first reason is kept, so a later check cannot hide the one that stopped reading.
    bool refuse(const std::string &what)
    {
        if (error_.empty())
            error_ = what;
        return false;
    }

    const Object &object_;
    std::string &error_;
};

// Spellings come from opName, so the writer's table is the only one; its "?" for an unknown value
// matches no op.
bool opFromName(const std::string &name, Op &op)
{
    for (const Op known : {Op::List, Op::OpenQuery, Op::Attributes, Op::Usage, Op::Open, Op::Set,
                           Op::Get, Op::Close, Op::Unplug, Op::Stop}) {
        if (name == opName(known)) {
            op = known;
            return true;
        }
    }
    return false;
}

bool readInterfaces(const Value &list, std::vector<HidInterfaceInfo> &out, std::string &error)
{
    for (const Object &element : list.objects) {
        Fields fields(element, error);
        HidInterfaceInfo info;
        if (!fields.text("path", info.path, kMaxPathLength) || !fields.word("vendor", info.vendorId)
            || !fields.word("product", info.productId)
            || !fields.word("usage_page", info.usagePage) || !fields.word("usage", info.usage)) {
            // The reason gets the interface's 1-based position, as in interface 3: "vendor" is
            // missing.
            error = "interface " + std::to_string(out.size() + 1) + ": " + error;
            return false;
        }
        out.push_back(info);
    }
    return true;
}

void readGet(Fields &fields, Entry &e, std::string &error)
{
    std::int64_t id = 0, length = 0, received = 0;
    if (!fields.handle(e.handle) || !fields.integer("id", 0, 255, id)
        || !fields.integer("length", 1, kMaxReportBytes, length)
        || !fields.integer("received", 0, kMaxReportBytes, received) || !fields.bytes("data", e.bytes))
        return;
    e.reportId = static_cast<std::uint8_t>(id);
    e.length = static_cast<std::size_t>(length);
    // "received" must equal the decoded byte count and may not exceed "length": length 64,
    // received 3, data "010203" passes, while data "01" with received 3 is refused.
    if (e.bytes.size() != static_cast<std::size_t>(received))
        error = "\"received\" is not the number of bytes in \"data\"";
    else if (e.bytes.size() > e.length)
        error = "more bytes received than asked for";
}

} // namespace

// The format name is checked before the version, so a file of another kind is named as such rather
// than reported as a wrong version.
Header readHeader(const std::string &line, std::string &error)
{
    Header header;
    error.clear();
    Object object;
    // maxElements 0: any array holding an element is refused in a header.
    if (!json::parseLine(line, object, error, 0, kMaxTime))
        return header;
    Fields fields(object, error);
    std::string format;
    std::int64_t version = 0;
    if (!fields.text("format", format, 64))
        return header;
    if (format != kFormatName) {
        error = "not a recording of this program's controller traffic";
        return header;
    }
    if (!fields.integer("version", 1, 1000000, version))
        return header;
    if (version != kFormatVersion) {
        error = "format version " + std::to_string(version) + " (this program reads "
                + std::to_string(kFormatVersion) + ")";
        return header;
    }
    // Set before the program names are read: a returned header may be partly filled, and only an
    // empty error says it was read.
    header.version = static_cast<int>(version);
    if (!fields.text("program", header.program, kMaxProgramName)
        || !fields.text("program_version", header.programVersion, kMaxProgramVersion))
        return header;
    return header;
}

Entry readEntry(const std::string &line, std::string &error, const Limits &limits)
{
    Entry e;
    error.clear();
    Object object;
    // The array bound is the caller's interface limit, so an oversized list is refused while it is
    // parsed.
    if (!json::parseLine(line, object, error, limits.interfaces, kMaxTime))
        return e;
    Fields fields(object, error);
    std::string name;
    if (!fields.integer("t", 0, kMaxTime, e.time) || !fields.text("op", name, 16))
        return e;
    if (!opFromName(name, e.op)) {
        error = "unknown op \"" + name + "\"";
        return e;
    }
    std::int64_t number = 0;
    switch (e.op) {
    case Op::List:
        // "interfaces" is required even when "ok" is false, as entryLine always writes it.
        if (fields.boolean("ok", e.ok)) {
            if (const Value *list = fields.find("interfaces", Value::Kind::Objects))
                readInterfaces(*list, e.interfaces, error);
        }
        break;
    case Op::OpenQuery:
    case Op::Open:
        // "error" is read only when the handle is -1, the one case entryLine writes it.
        if (fields.text("path", e.path, kMaxPathLength) && fields.handle(e.handle)
            && e.handle == kInvalidHid && fields.integer("error", 0, 100000, number))
            e.error = static_cast<int>(number);
        break;
    case Op::Attributes:
    case Op::Usage:
        if (fields.handle(e.handle) && fields.boolean("ok", e.ok) && e.ok) {
            const bool attributes = e.op == Op::Attributes;
            if (fields.word(attributes ? "vendor" : "usage_page", e.first))
                fields.word(attributes ? "product" : "usage", e.second);
        }
        break;
    case Op::Set:
        if (fields.handle(e.handle) && fields.bytes("data", e.bytes))
            fields.boolean("ok", e.ok);
        break;
    case Op::Get:
        readGet(fields, e, error);
        break;
    case Op::Close:
        fields.handle(e.handle);
        break;
    case Op::Unplug:
        fields.text("cause", e.cause, kMaxCauseLength);
        break;
    case Op::Stop:
        if (fields.integer("signal", 1, 64, number))
            e.signal = static_cast<int>(number);
        break;
    }
    // Returned even when a member failed; only an empty error makes the entry usable.
    return e;
}

void Recording::add(const std::string &text, Op op, int line)
{
    // Lines are stored back to back without separators and ends_ marks where each stops: adding
    // "ab" then "cde" gives "abcde" and ends_ {2, 5}.
    text_ += text;
    ends_.push_back(text_.size());
    ops_.push_back(op);
    lines_.push_back(line);
}

Entry Recording::entry(std::size_t i) const
{
    // With ends_ {2, 5}, entry(1) reads substr(2, 3), which is "cde".
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    // Read once already, and refused then if it was wrong: it reads the
    // same again. The array bound is the largest a reader takes.
    Limits any;
    any.interfaces = static_cast<std::size_t>(-1);
    std::string error;
    return readEntry(text_.substr(start, ends_[i] - start), error, any);
}

RecordingReader::RecordingReader(Recording &out, Limits limits) : out_(out), limits_(limits)
{
    // Drops whatever out held, header included, so a reused Recording holds only this reading.
    out_ = Recording{};
}

std::string RecordingReader::tooLong() const
{
    // lineNumber_ counts lines already taken, so + 1 names the line that the callers refuse before
    // line() sees it.
    return "line " + std::to_string(lineNumber_ + 1) + ": longer than "
           + std::to_string(limits_.lineLength) + " characters";
}

bool RecordingReader::line(std::string text, bool ended, std::string &error)
{
    ++lineNumber_;
    // The '\r' of a Windows line end goes before the length check, hence lineLimit() + 1 in the
    // callers.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    std::string problem;
    if (text.size() > limits_.lineLength) {
        --lineNumber_;
        error = tooLong();
        return false;
    }
    // The first line is always the header, even a blank one, which then fails to parse. Later
    // blank lines are skipped but still counted, so messages keep the file's line numbers.
    if (!headerRead_) {
        out_.header = readHeader(text, problem);
        headerRead_ = true;
    } else if (text.empty()) {
        return true;
    } else if (out_.size() >= limits_.entries) {
        problem = "more than " + std::to_string(limits_.entries) + " entries";
    } else {
        const Entry entry = readEntry(text, problem, limits_);
        if (problem.empty())
            out_.add(text, entry.op, lineNumber_);
    }
    // A program that was killed may have left half a line at the end;
    // everything before it is still a good recording.
    const bool cutOff = !ended && lineNumber_ > 1;
    if (problem.empty() || cutOff)
        return true;
    error = "line " + std::to_string(lineNumber_) + ": " + problem;
    return false;
}

bool RecordingReader::finish(std::string &error) const
{
    if (headerRead_)
        return true;
    error = "line 1: the file is empty";
    return false;
}

bool readRecording(const std::string &text, Recording &out, std::string &error, const Limits &limits)
{
    error.clear();
    RecordingReader reader(out, limits);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = text.size();
        // Measured before substr, so an overlong line is refused without a copy; the + 1 is for a
        // '\r'.
        if (end - start > limits.lineLength + 1) {
            error = reader.tooLong();
            return false;
        }
        if (!reader.line(text.substr(start, end - start), ended, error))
            return false;
        // A text ending in '\n' leaves start at its size, so no empty last line reaches the
        // reader.
        start = end + 1;
    }
    return reader.finish(error);
}

} // namespace hidrec
