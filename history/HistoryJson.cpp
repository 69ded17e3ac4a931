#include "history/HistoryJson.h"

#include <cstdio>

namespace {

// The civil date of a day counted from 1970-01-01, for every day a 64-bit
// count of seconds can name: the C library's own gives up past the years
// an int holds.
void civilDate(std::int64_t days, std::int64_t &year, unsigned &month, unsigned &day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// ISO 8601 in UTC. A time outside the years 0000 to 9999 (a file edited by
// hand, a clock far off) takes the standard's expanded form, a sign and
// the year's own digits, rather than a date no reader would take for one.
std::string utcTime(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilDate(days, year, month, day);
    char text[64];
    const int hour = static_cast<int>(rest / 3600), minute = static_cast<int>(rest / 60 % 60),
              second = static_cast<int>(rest % 60);
    if (year >= 0 && year <= 9999)
        std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year),
                      month, day, hour, minute, second);
    else
        std::snprintf(text, sizeof text, "%c%05lld-%02u-%02uT%02d:%02d:%02dZ", year < 0 ? '-' : '+',
                      static_cast<long long>(year < 0 ? -year : year), month, day, hour, minute, second);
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

// Valid UTF-8 whatever the file holds, and reversible: a byte that is not
// part of a well-formed character is the text \xHH (in the JSON "\\xHH"),
// and so that such a text cannot be taken for the byte, a backslash of the
// file is the text \\ (in the JSON "\\\\"). E9 and the UTF-8 é, or 85
// and C2 85, stay apart.
std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        unsigned code = 0;
        const std::size_t length = utf8At(text, i, code);
        char escape[16];
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\\\x%02X", static_cast<unsigned char>(text[i]));
            out += escape;
            ++i;
            continue;
        }
        if (code == '\\') {
            out += "\\\\\\\\";
        } else if (code == '"') {
            out += "\\\"";
        } else if (isControl(code) || code == 0x2028 || code == 0x2029) {
            // U+2028 and U+2029 end a line in JavaScript's own strings.
            std::snprintf(escape, sizeof escape, "\\u%04x", code);
            out += escape;
        } else {
            out.append(text, i, length);
        }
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
