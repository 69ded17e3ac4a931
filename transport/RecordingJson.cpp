/*
 * Parses one recording line as a JSON object of strings, whole integers, booleans and arrays of
 * objects, into the Object and Value types. Parser walks the text with one position and stops at
 * the first error, keeping a message with its 1-based column. Arrays may appear only as members of
 * the top-level object, with at most maxElements elements, and integers are bounded by maxInteger
 * while their digits are read. Escapes are decoded into bytes, raw non-ASCII must be well-formed
 * UTF-8, and a member name given twice is refused; null, fractions and exponents are not accepted.
 */
#include "transport/RecordingJson.h"

#include "transport/Utf8.h"

namespace hidrec::json {

// -1 for anything but 0-9, a-f or A-F, so callers can refuse it.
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

namespace {

void appendUtf8(std::string &out, std::uint32_t code)
{
    // Encodes one code point; escapedCharacter passes at most 0x10FFFF. 0xE9 gives 0xC3 0xA9: 0xC0
    // | 3, then 0x80 | 0x29.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Parser {
public:
    Parser(const std::string &text, std::size_t maxElements, std::int64_t maxInteger)
        : text_(text), maxElements_(maxElements), maxInteger_(maxInteger)
    {
    }

    // Space may surround the object, but anything else after it is refused.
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
    bool failed(const std::string &what)
    {
        // Only the first failure is kept, with the position where it was found: failing at pos_ 0
        // reports column 1.
        if (error_.empty())
            error_ = what + " at column " + std::to_string(pos_ + 1);
        return false;
    }

    void skipSpace()
    {
        // JSON's four: a line end between two tokens is as valid as a space.
        while (pos_ < text_.size()
               && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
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

    bool parseObject(Object &out, int depth)
    {
        if (!take('{'))
            return failed("expected '{'");
        // An empty object is taken here; otherwise each member needs a name, ':' and a value.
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
            // A name given twice is refused, as in {"t":1,"t":2}, so a line cannot carry two
            // values for one field.
            if (!out.emplace(name, std::move(value)).second)
                return failed("\"" + name + "\" given twice");
        } while (take(','));
        if (!take('}'))
            return failed("expected ',' or '}'");
        return true;
    }

    bool parseArray(Value &value, int depth)
    {
        // Only the top-level object's members may be arrays: elements are parsed at depth 1, so an
        // array inside them is refused.
        if (depth > 0)
            return failed("arrays nest too deep");
        value.kind = Value::Kind::Objects;
        // Steps over the '[' that parseValue has already seen.
        ++pos_;
        if (take(']'))
            return true;
        do {
            // Checked before each element: with maxElements 0, "[]" is taken and "[{}]" refused.
            if (value.objects.size() >= maxElements_)
                return failed("more than " + std::to_string(maxElements_) + " array elements");
            Object element;
            if (!parseObject(element, depth + 1))
                return false;
            value.objects.push_back(std::move(element));
        } while (take(','));
        if (!take(']'))
            return failed("expected ',' or ']'");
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
        if (c == '[')
            return parseArray(value, depth);
        if (text_.compare(pos_, 4, "true") == 0 || text_.compare(pos_, 5, "false") == 0) {
            value.kind = Value::Kind::Boolean;
            value.boolean = c == 't';
            pos_ += value.boolean ? 4 : 5;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return parseInteger(value);
        // Anything else, null included, ends here.
        return failed("unexpected character");
    }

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
            // Checked after each digit, so with maxInteger 2^50, as the callers pass, number * 10
            // + 9 stays far inside int64. A negative number is bounded by -maxInteger.
            if (number > maxInteger_)
                return failed("number too large");
            ++pos_;
        }
        // A '-' with no digit after it is refused here; "-0" reads as 0.
        if (pos_ == start)
            return failed("expected a digit");
        // JSON writes no leading zeros: "01" is no number.
        if (text_[start] == '0' && pos_ - start > 1)
            return failed("a number with a leading zero");
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
            return failed("only whole numbers are used");
        value.integer = negative ? -number : number;
        return true;
    }

    bool hex4(std::uint32_t &code)
    {
        if (pos_ + 4 > text_.size())
            return failed("short \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(text_[pos_++]);
            if (d < 0)
                return failed("bad \\u escape");
            code = code * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    }

    bool escapedCharacter(std::string &out)
    {
        std::uint32_t code = 0;
        if (!hex4(code))
            return false;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return failed("a lone low surrogate in a \\u escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.compare(pos_, 2, "\\u") != 0)
                return failed("a high surrogate without its low half");
            pos_ += 2;
            if (!hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return failed("a high surrogate without its low half");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    // A character written raw must be well-formed UTF-8: no overlong form,
    // no surrogate, nothing past U+10FFFF, so what a reader shows is what
    // the recorder saw and a forged byte cannot pass for a character.
    bool utf8Character(std::string &out)
    {
        unsigned code = 0;
        const std::size_t length = utf8CharacterAt(text_, pos_, text_.size(), code);
        if (length == 0)
            return failed("a byte that is not UTF-8 in a string");
        out.append(text_, pos_, length);
        pos_ += length;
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
            // Raw control characters below 0x20 are refused; DEL passes raw, though the writer
            // escapes it.
            if (static_cast<unsigned char>(c) < 0x20)
                return failed("control character in a string");
            if (static_cast<unsigned char>(c) >= 0x80) {
                // Steps back to the lead byte, which utf8Character reads as the start of the whole
                // character.
                --pos_;
                if (!utf8Character(out))
                    return false;
                continue;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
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
            case 'u':
                if (!escapedCharacter(out))
                    return false;
                break;
            default:
                return failed("unknown escape");
            }
        }
        return failed("unterminated string");
    }

    // A reference to the caller's line: the line must outlive the Parser, as it does inside
    // parseLine.
    const std::string &text_;
    std::size_t maxElements_;
    std::int64_t maxInteger_;
    std::size_t pos_ = 0;
    std::string error_;
};

} // namespace

bool parseLine(const std::string &line, Object &out, std::string &error, std::size_t maxElements,
               std::int64_t maxInteger)
{
    Parser parser(line, maxElements, maxInteger);
    if (parser.parseLine(out))
        return true;
    // On failure out may already hold the members read before the error.
    error = parser.error();
    return false;
}

} // namespace hidrec::json
