/*
 * Writes and reads recordings of HID traffic, one JSON object per text line. The first line is a
 * header naming the format, its version and the program, and each later line is one Entry
 * describing a single operation. Writing builds lines by plain string concatenation through
 * quoted, hex16 and member. Reading parses each line with Parser, which accepts only the JSON
 * subset the writer produces, then pulls typed, range-checked members through Fields, which keeps
 * the first error message. readRecording splits text into lines, enforces length and count limits
 * and tolerates a broken final line; loadRecording adds a file-size cap before any of that.
 */
#include "link/HidRecording.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace hidrec {

namespace {

// ---- writing ---------------------------------------------------------------

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes four uppercase digits inside quotes, so 0x46D becomes "046D"; the six characters and the
// terminator fit in the buffer.
std::string hex16(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "\"%04X\"", value);
    return text;
}

// Starts with a comma, so it is only correct after the object's first member, which every writer
// here emits by hand.
std::string member(const char *name, const std::string &jsonValue)
{
    return std::string(",\"") + name + "\":" + jsonValue;
}

// ---- reading ---------------------------------------------------------------

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The JSON this format uses: one object of strings, integers and booleans,
// with at most one level of arrays of such objects beneath it.
struct Value {
    enum class Kind { String, Integer, Boolean, Objects } kind = Kind::String;
    std::string text;
    std::int64_t integer = 0;
    bool boolean = false;
    std::vector<std::map<std::string, Value>> objects;
};
using Object = std::map<std::string, Value>;

class Parser {
public:
    explicit Parser(const std::string &text) : text_(text) {}

    // The line must be exactly one object. Spaces and tabs may surround it, but anything else
    // after the closing brace fails.
    bool parseLine(Object &out)
    {
        skipSpace();
        if (!parseObject(out, 0))
            return false;
        skipSpace();
        if (pos_ != text_.size())
            return failed("text after the object");
        return true;
    }

    const std::string &error() const { return error_; }

private:
    // Keeps the first error, since later failures are only its consequences. The column is
    // 1-based, so a failure at pos_ 0 reports column 1.
    bool failed(const std::string &what)
    {
        if (error_.empty())
            error_ = what + " at column " + std::to_string(pos_ + 1);
        return false;
    }

    // Only spaces and tabs count as space: lines arrive already split at newlines, with a trailing
    // carriage return removed.
    void skipSpace()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }

    bool take(char c)
    {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Depth 0 is the line's object and 1 an array element. An empty object is accepted, and a
    // repeated member name is refused rather than overwritten.
    bool parseObject(Object &out, int depth)
    {
        if (!take('{'))
            return failed("expected '{'");
        if (take('}'))
            return true;
        do {
            std::string name;
            skipSpace();
            if (!parseString(name))
                return false;
            if (!take(':'))
                return failed("expected ':'");
            Value value;
            if (!parseValue(value, depth))
                return false;
            if (!out.emplace(name, std::move(value)).second)
                return failed("\"" + name + "\" given twice");
        } while (take(','));
        if (!take('}'))
            return failed("expected ',' or '}'");
        return true;
    }

    bool parseValue(Value &value, int depth)
    {
        skipSpace();
        if (pos_ >= text_.size())
            return failed("the line ends where a value belongs");
        const char c = text_[pos_];
        if (c == '"') {
            value.kind = Value::Kind::String;
            return parseString(value.text);
        }
        if (c == '[') {
            // Arrays may appear only as members of the top-level object, so an array inside an
            // array element fails.
            if (depth > 0)
                return failed("arrays nest too deep");
            value.kind = Value::Kind::Objects;
            ++pos_;
            if (take(']'))
                return true;
            do {
                // Checked before each element, so kMaxInterfaces elements pass and one more is
                // refused.
                if (value.objects.size() >= kMaxInterfaces)
                    return failed("more than " + std::to_string(kMaxInterfaces) + " array elements");
                Object element;
                if (!parseObject(element, depth + 1))
                    return false;
                value.objects.push_back(std::move(element));
            } while (take(','));
            if (!take(']'))
                return failed("expected ',' or ']'");
            return true;
        }
        // Only the prefix is checked. For input like "trueX", the X is left behind and the object
        // then fails with "expected ',' or '}'".
        if (text_.compare(pos_, 4, "true") == 0 || text_.compare(pos_, 5, "false") == 0) {
            value.kind = Value::Kind::Boolean;
            value.boolean = c == 't';
            pos_ += value.boolean ? 4 : 5;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return parseInteger(value);
        return failed("unexpected character");
    }

    // Leading zeros are accepted. The running value is checked after every digit, so a long digit
    // string fails with "number too large" as soon as it passes kMaxTime, and negative numbers are
    // bounded by the same magnitude.
    bool parseInteger(Value &value)
    {
        value.kind = Value::Kind::Integer;
        bool negative = false;
        if (text_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        const std::size_t start = pos_;
        std::int64_t number = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            number = number * 10 + (text_[pos_] - '0');
            if (number > kMaxTime)
                return failed("number too large");
            ++pos_;
        }
        if (pos_ == start)
            return failed("expected a digit");
        // Fractions and exponents are refused outright rather than read as their whole part.
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
            return failed("only whole numbers are used");
        value.integer = negative ? -number : number;
        return true;
    }

    bool parseString(std::string &out)
    {
        if (pos_ >= text_.size() || text_[pos_] != '"')
            return failed("expected '\"'");
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return failed("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash at the very end of the line falls through to "unterminated string".
            if (pos_ >= text_.size())
                break;
            const char e = text_[pos_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (pos_ + 4 > text_.size())
                    return failed("short \\u escape");
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = hexDigit(text_[pos_++]);
                    if (d < 0)
                        return failed("bad \\u escape");
                    code = code * 16 + static_cast<unsigned>(d);
                }
                // Paths are bytes; the writer escapes control characters
                // only, so anything past one byte was not written by us.
                if (code > 0xFF)
                    return failed("\\u escape beyond one byte");
                out += static_cast<char>(code);
                break;
            }
            default:
                return failed("unknown escape");
            }
        }
        return failed("unterminated string");
    }

    // A reference: the parser must not outlive the string it was given, which readHeader and
    // readEntry guarantee by keeping both local.
    const std::string &text_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Field access with the reason when a field is missing or of the wrong kind.
class Fields {
public:
    Fields(const Object &object, std::string &error) : object_(object), error_(error) {}

    const Value *find(const char *name, Value::Kind kind)
    {
        auto it = object_.find(name);
        if (it == object_.end())
            return fail(std::string("\"") + name + "\" is missing");
        if (it->second.kind != kind)
            return fail(std::string("\"") + name + "\" has the wrong type");
        return &it->second;
    }

    // The limit applies to the unescaped text, counted in bytes.
    bool text(const char *name, std::string &out, std::size_t maxLength)
    {
        const Value *v = find(name, Value::Kind::String);
        if (!v)
            return false;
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

    // Requires exactly four hex digits in either case, so "046d" gives 0x046D. The length limit of
    // 4 makes a longer string fail as too long before the digits are checked.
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

    // Reads two digits per byte, up to 2*kMaxReportBytes digits. An empty string gives an empty
    // vector, and an odd count or a non-hex digit is refused.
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

    // Accepts -1 through kMaxTime.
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

    // Keeps the first message, so a caller's later, more general refusal cannot hide the specific
    // reason.
    bool refuse(const std::string &what)
    {
        if (error_.empty())
            error_ = what;
        return false;
    }

    const Object &object_;
    std::string &error_;
};

// The inverse of opName; the table is built once, on the first call.
bool opFromName(const std::string &name, Op &op)
{
    static const std::map<std::string, Op> ops = {
        {"list", Op::List},   {"open_query", Op::OpenQuery}, {"attributes", Op::Attributes},
        {"usage", Op::Usage}, {"open", Op::Open},            {"set", Op::Set},
        {"get", Op::Get},     {"close", Op::Close},          {"unplug", Op::Unplug},
    };
    auto it = ops.find(name);
    if (it == ops.end())
        return false;
    op = it->second;
    return true;
}

// Stops at the first bad element and prefixes its 1-based position, for example "interface 2:
// \"vendor\" is missing".
bool readInterfaces(const Value &list, std::vector<HidInterfaceInfo> &out, std::string &error)
{
    for (const Object &element : list.objects) {
        Fields fields(element, error);
        HidInterfaceInfo info;
        if (!fields.text("path", info.path, kMaxPathLength) || !fields.word("vendor", info.vendorId)
            || !fields.word("product", info.productId)
            || !fields.word("usage_page", info.usagePage) || !fields.word("usage", info.usage)) {
            error = "interface " + std::to_string(out.size() + 1) + ": " + error;
            return false;
        }
        out.push_back(info);
    }
    return true;
}

} // namespace

// Returns "?" for a value outside the enumeration.
const char *opName(Op op)
{
    switch (op) {
    case Op::List: return "list";
    case Op::OpenQuery: return "open_query";
    case Op::Attributes: return "attributes";
    case Op::Usage: return "usage";
    case Op::Open: return "open";
    case Op::Set: return "set";
    case Op::Get: return "get";
    case Op::Close: return "close";
    case Op::Unplug: return "unplug";
    }
    return "?";
}

// Uppercase digits with no separators, so {0x03, 0xA1} becomes "03A1".
std::string hexBytes(const std::uint8_t *data, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

std::string headerLine(const std::string &program, const std::string &programVersion)
{
    return "{\"format\":" + quoted(kFormatName) + member("version", std::to_string(kFormatVersion))
           + member("program", quoted(program)) + member("program_version", quoted(programVersion))
           + "}";
}

// Every line starts with t and op. The members that follow for each op are the ones readEntry
// requires for it.
std::string entryLine(const Entry &e)
{
    std::string line = "{\"t\":" + std::to_string(e.time) + member("op", quoted(opName(e.op)));
    const std::string ok = e.ok ? "true" : "false";
    switch (e.op) {
    case Op::List: {
        line += member("ok", ok);
        std::string list = "[";
        for (const HidInterfaceInfo &info : e.interfaces) {
            if (list.size() > 1)
                list += ',';
            list += "{\"path\":" + quoted(info.path) + member("vendor", hex16(info.vendorId))
                    + member("product", hex16(info.productId))
                    + member("usage_page", hex16(info.usagePage)) + member("usage", hex16(info.usage))
                    + "}";
        }
        line += member("interfaces", list + "]");
        break;
    }
    case Op::OpenQuery:
    case Op::Open:
        line += member("path", quoted(e.path)) + member("handle", std::to_string(e.handle));
        // "error" is written only for a failed open, and readEntry reads it only in that case.
        if (e.handle == kInvalidHid)
            line += member("error", std::to_string(e.error));
        break;
    case Op::Attributes:
        line += member("handle", std::to_string(e.handle)) + member("ok", ok);
        // The ids are written only on success, matching readEntry, which reads them only when ok
        // is true.
        if (e.ok)
            line += member("vendor", hex16(e.first)) + member("product", hex16(e.second));
        break;
    case Op::Usage:
        line += member("handle", std::to_string(e.handle)) + member("ok", ok);
        if (e.ok)
            line += member("usage_page", hex16(e.first)) + member("usage", hex16(e.second));
        break;
    case Op::Set:
        line += member("handle", std::to_string(e.handle))
                + member("data", quoted(hexBytes(e.bytes.data(), e.bytes.size()))) + member("ok", ok);
        break;
    // The requested length and the received count are kept separately, because a get may return
    // fewer bytes than asked for.
    case Op::Get:
        line += member("handle", std::to_string(e.handle)) + member("id", std::to_string(e.reportId))
                + member("length", std::to_string(e.length))
                + member("received", std::to_string(e.bytes.size()))
                + member("data", quoted(hexBytes(e.bytes.data(), e.bytes.size())));
        break;
    case Op::Close:
        line += member("handle", std::to_string(e.handle));
        break;
    case Op::Unplug:
        line += member("cause", quoted(e.cause));
        break;
    }
    return line + "}";
}

// On failure, this returns a default Header with `error` set, so callers must test `error`, not
// the header. `version` is filled in only once it matches kFormatVersion.
Header readHeader(const std::string &line, std::string &error)
{
    Header header;
    error.clear();
    Object object;
    Parser parser(line);
    if (!parser.parseLine(object)) {
        error = parser.error();
        return header;
    }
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
    header.version = static_cast<int>(version);
    if (!fields.text("program", header.program, 256)
        || !fields.text("program_version", header.programVersion, 64))
        return header;
    return header;
}

// On failure, the Entry is returned partly filled and `error` holds the reason. Because each chain
// of field reads stops at the first failure, later members are not examined.
Entry readEntry(const std::string &line, std::string &error)
{
    Entry e;
    error.clear();
    Object object;
    Parser parser(line);
    if (!parser.parseLine(object)) {
        error = parser.error();
        return e;
    }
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
        if (fields.boolean("ok", e.ok)) {
            if (const Value *list = fields.find("interfaces", Value::Kind::Objects))
                readInterfaces(*list, e.interfaces, error);
        }
        break;
    case Op::OpenQuery:
    case Op::Open:
        // Path and handle are always required. "error" is required only when the handle is
        // kInvalidHid; any other handle ends the chain without reading it.
        if (fields.text("path", e.path, kMaxPathLength) && fields.handle(e.handle)
            && e.handle == kInvalidHid && fields.integer("error", 0, 100000, number))
            e.error = static_cast<int>(number);
        break;
    case Op::Attributes:
    case Op::Usage:
        // When ok is false, the two ids are neither required nor read.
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
    case Op::Get: {
        std::int64_t id = 0, length = 0, received = 0;
        if (!fields.handle(e.handle) || !fields.integer("id", 0, 255, id)
            || !fields.integer("length", 1, kMaxReportBytes, length)
            || !fields.integer("received", 0, kMaxReportBytes, received) || !fields.bytes("data", e.bytes))
            break;
        e.reportId = static_cast<std::uint8_t>(id);
        e.length = static_cast<std::size_t>(length);
        // A consistent get needs received to equal the decoded byte count and not exceed the
        // length asked for. For example, length 8 with 9 received bytes fails the second check.
        if (e.bytes.size() != static_cast<std::size_t>(received))
            error = "\"received\" is not the number of bytes in \"data\"";
        else if (e.bytes.size() > e.length)
            error = "more bytes received than asked for";
        break;
    }
    case Op::Close:
        fields.handle(e.handle);
        break;
    case Op::Unplug:
        fields.text("cause", e.cause, 256);
        break;
    }
    return e;
}

// Resets `out` first. Lines split at '\n' with a trailing '\r' removed; the first line is always
// the header, and later blank lines are skipped. out.lines holds each entry's source line number,
// in step with out.entries.
bool readRecording(const std::string &text, Recording &out, std::string &error)
{
    out = Recording{};
    error.clear();
    std::size_t start = 0;
    int lineNumber = 0;
    bool headerRead = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++lineNumber;
        // Copying at most one character past the limit keeps memory bounded for a huge line while
        // still letting the length check see it as too long.
        std::string line = text.substr(start, std::min(end - start, kMaxLineLength + 1));
        start = end + 1;
        // Done after the cap: a line of exactly kMaxLineLength characters followed by '\r' is
        // copied with the '\r' and passes once it is removed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string problem;
        if (line.size() > kMaxLineLength) {
            problem = "longer than " + std::to_string(kMaxLineLength) + " characters";
        } else if (!headerRead) {
            out.header = readHeader(line, problem);
            headerRead = true;
        } else if (line.empty()) {
            continue;
        } else if (out.entries.size() >= kMaxEntries) {
            problem = "more than " + std::to_string(kMaxEntries) + " entries";
        } else {
            Entry entry = readEntry(line, problem);
            if (problem.empty()) {
                out.entries.push_back(std::move(entry));
                out.lines.push_back(lineNumber);
            }
        }
        // A program that was killed may have left half a line at the end;
        // everything before it is still a good recording.
        const bool cutOff = end == text.size() && lineNumber > 1;
        if (!problem.empty() && !cutOff) {
            error = "line " + std::to_string(lineNumber) + ": " + problem;
            return false;
        }
    }
    // Reached only for empty text. A text holding just "\n" instead fails parsing the empty header
    // line.
    if (!headerRead) {
        error = "line 1: the file is empty";
        return false;
    }
    return true;
}

bool loadRecording(const std::string &path, Recording &out, std::string &error)
{
    // Binary mode keeps each '\r', which readRecording strips itself.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot be read";
        return false;
    }
    // A recording of a long session is large but never this large; anything
    // bigger would only exhaust memory before a line could be refused.
    constexpr std::streamoff kMaxFileSize = std::streamoff(kMaxEntries) * 300;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // A failed tellg gives -1, which is treated as too large. The cap is kMaxEntries times 300
    // bytes.
    if (size < 0 || size > kMaxFileSize) {
        error = "is too large to be a recording";
        return false;
    }
    // Rewinds after measuring, then reads the whole file into memory at once.
    file.seekg(0);
    std::ostringstream text;
    text << file.rdbuf();
    return readRecording(text.str(), out, error);
}

} // namespace hidrec
