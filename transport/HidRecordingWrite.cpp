/*
 * Writes recording lines as compact JSON with members in a fixed order. quoted escapes text and
 * cuts it to a byte limit, hex16 writes a 16-bit value as four upper-case hex digits in quotes,
 * and entryLine picks each op's members to match what readEntry requires. The caps on text,
 * interface count and report bytes are applied here, so every line stays within what the reader
 * takes.
 */
#include "transport/HidRecording.h"
#include "transport/Utf8.h"

#include <algorithm>
#include <cstdio>

namespace hidrec {

namespace {

// UTF-8 passes as it is; only what JSON forbids raw is escaped. A byte
// that is no part of a character (a path is bytes to the system) is the
// character of its number, \u00XX: the file stays UTF-8 for its reader,
// and a replay gives and asks for the path in that same form throughout.
std::string quoted(const std::string &text, std::size_t maxLength)
{
    std::string out = "\"";
    // The cut is made in bytes, before escaping, and utf8CharacterAt is given that cut length as
    // the end of the text.
    const std::size_t length = std::min(text.size(), maxLength);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            unsigned code = 0;
            const std::size_t character = utf8CharacterAt(text, i, length, code);
            if (character > 0) {
                out.append(text, i, character);
                i += character - 1;
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", byte);
                out += escape;
            }
        } else if (c == '"' || c == '\\') {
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

std::string hex16(std::uint16_t value)
{
    char text[8];
    // 0x04D8 gives "04D8" with its quotes: six characters and the terminator fit in eight.
    std::snprintf(text, sizeof text, "\"%04X\"", value);
    return text;
}

// Starts with a comma, so the first member of each object is written without it by the caller.
std::string member(const char *name, const std::string &jsonValue)
{
    return std::string(",\"") + name + "\":" + jsonValue;
}

std::string interfaceText(const HidInterfaceInfo &info)
{
    return "{\"path\":" + quoted(info.path, kMaxPathLength) + member("vendor", hex16(info.vendorId))
           + member("product", hex16(info.productId)) + member("usage_page", hex16(info.usagePage))
           + member("usage", hex16(info.usage)) + "}";
}

} // namespace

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
    case Op::Stop: return "stop";
    }
    // Reached only for a value outside the enum; opFromName matches no op to "?".
    return "?";
}

std::string hexBytes(const std::uint8_t *data, std::size_t length)
{
    // Upper-case digits, high nibble first: {0x0A, 0xFF} gives "0AFF".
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
    return "{\"format\":" + quoted(kFormatName, kMaxProgramName)
           + member("version", std::to_string(kFormatVersion))
           + member("program", quoted(program, kMaxProgramName))
           + member("program_version", quoted(programVersion, kMaxProgramVersion)) + "}";
}

std::string entryLine(const Entry &e)
{
    // The time is clamped to 0..kMaxTime, the range readEntry accepts for "t".
    std::string line =
        "{\"t\":" + std::to_string(std::clamp<std::int64_t>(e.time, 0, kMaxTime))
        + member("op", quoted(opName(e.op), 16));
    const std::string ok = e.ok ? "true" : "false";
    // At most kMaxReportBytes bytes, so at most 128 digits, which the quoted limit never cuts.
    const auto bytes = [&e] {
        return quoted(hexBytes(e.bytes.data(), std::min(e.bytes.size(), kMaxReportBytes)),
                      2 * kMaxReportBytes);
    };
    switch (e.op) {
    case Op::List: {
        line += member("ok", ok);
        std::string list = "[";
        // Only the first kMaxInterfaces interfaces are written, matching the reader's array bound.
        const std::size_t count = std::min(e.interfaces.size(), kMaxInterfaces);
        for (std::size_t i = 0; i < count; ++i)
            list += (i ? "," : "") + interfaceText(e.interfaces[i]);
        line += member("interfaces", list + "]");
        break;
    }
    case Op::OpenQuery:
    case Op::Open:
        line += member("path", quoted(e.path, kMaxPathLength)) + member("handle", std::to_string(e.handle));
        // "error" only for a failed open, the one case readEntry looks for it.
        if (e.handle == kInvalidHid)
            line += member("error", std::to_string(e.error));
        break;
    case Op::Attributes:
        line += member("handle", std::to_string(e.handle)) + member("ok", ok);
        if (e.ok)
            line += member("vendor", hex16(e.first)) + member("product", hex16(e.second));
        break;
    case Op::Usage:
        line += member("handle", std::to_string(e.handle)) + member("ok", ok);
        if (e.ok)
            line += member("usage_page", hex16(e.first)) + member("usage", hex16(e.second));
        break;
    case Op::Set:
        line += member("handle", std::to_string(e.handle)) + member("data", bytes()) + member("ok", ok);
        break;
    case Op::Get:
        line += member("handle", std::to_string(e.handle)) + member("id", std::to_string(e.reportId))
                + member("length", std::to_string(e.length))
                + member("received", std::to_string(std::min(e.bytes.size(), kMaxReportBytes)))
                + member("data", bytes());
        break;
    case Op::Close:
        line += member("handle", std::to_string(e.handle));
        break;
    case Op::Unplug:
        line += member("cause", quoted(e.cause, kMaxCauseLength));
        break;
    case Op::Stop:
        line += member("signal", std::to_string(e.signal));
        break;
    }
    return line + "}";
}

} // namespace hidrec
