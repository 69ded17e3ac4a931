#include "history/HistoryJson.h"

#include <cstdio>
#include <ctime>

namespace {

std::string utcTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The length of the well-formed UTF-8 character at `i` (no overlong form,
// no surrogate, nothing past U+10FFFF), and its code; 0 when there is none.
std::size_t utf8At(const std::string &text, std::size_t i, unsigned &code)
{
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned first = byte(i);
    if (first < 0x80) {
        code = first;
        return 1;
    }
    std::size_t length = 0;
    unsigned lowest = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
        lowest = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
        lowest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// C0 and C1 controls and DEL: what a terminal acts on instead of showing.
bool isControl(unsigned code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        unsigned code = 0;
        std::size_t length = utf8At(text, i, code);
        if (length == 0) {
            code = static_cast<unsigned char>(text[i]);
            length = 1;
        } else if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
            ++i;
            continue;
        } else if (!isControl(code) && code != 0x2028 && code != 0x2029) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", code);
        out += escape;
        i += length;
    }
    return out + "\"";
}

// Text from the file, on one line of the listing whatever it holds.
std::string shown(const std::string &text)
{
    if (text.empty())
        return "-";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned code = 0;
        const std::size_t length = utf8At(text, i, code);
        if (length > 0 && code == '\\') {
            out += "\\\\";
        } else if (length > 0 && !isControl(code)) {
            out.append(text, i, length);
        } else {
            for (std::size_t k = 0; k < (length > 0 ? length : 1); ++k) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i + k]));
                out += escape;
            }
        }
        i += length > 0 ? length : 1;
    }
    return out;
}

} // namespace

std::string historyLine(const HistoryEntry &e)
{
    std::string text = utcTime(e.time) + "  " + shown(e.program) + "  " + shown(e.action) + "  id "
                       + shown(e.controllerId) + "  " + shown(e.product) + "  ";
    if (e.action == "update")
        text += shown(e.firmwareBefore) + " -> " + shown(e.firmwareAfter);
    else
        text += "firmware " + shown(e.firmwareBefore);
    text += "  " + shown(e.outcome) + " (status " + std::to_string(e.status) + ", detail "
            + std::to_string(e.detail) + ")";
    if (!e.silentLines.empty())
        text += "  silent: " + shown(e.silentLines);
    return text + '\n';
}

std::string historyJsonObject(const HistoryEntry &e)
{
    return "{\"row\":" + std::to_string(e.id) + ",\"time\":" + jsonString(utcTime(e.time))
           + ",\"program\":" + jsonString(e.program) + ",\"action\":" + jsonString(e.action)
           + ",\"id\":" + jsonString(e.controllerId) + ",\"product\":" + jsonString(e.product)
           + ",\"firmware_before\":" + jsonString(e.firmwareBefore)
           + ",\"firmware_after\":" + jsonString(e.firmwareAfter)
           + ",\"outcome\":" + jsonString(e.outcome) + ",\"status\":" + std::to_string(e.status)
           + ",\"detail\":" + std::to_string(e.detail)
           + ",\"silent_lines\":" + jsonString(e.silentLines) + "}";
}

std::string historyLines(const std::vector<HistoryEntry> &entries)
{
    std::string text;
    for (const HistoryEntry &e : entries)
        text += historyLine(e);
    return text;
}

std::string historyJson(const std::vector<HistoryEntry> &entries)
{
    std::string text = "[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i == 0 ? "\n" : ",\n") + historyJsonObject(entries[i]);
    return text + (entries.empty() ? "]\n" : "\n]\n");
}

std::string historyText(const std::string &text) { return shown(text); }

std::string historyJsonText(const std::string &text) { return jsonString(text); }
