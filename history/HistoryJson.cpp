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

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Text from the file, on one line of the listing whatever it holds.
std::string oneLine(const std::string &text)
{
    std::string out;
    for (const char c : text)
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return out.empty() ? "-" : out;
}

} // namespace

std::string historyLines(const std::vector<HistoryEntry> &entries)
{
    std::string text;
    for (const HistoryEntry &e : entries) {
        text += utcTime(e.time) + "  " + oneLine(e.program) + "  " + oneLine(e.action) + "  id "
                + oneLine(e.controllerId) + "  " + oneLine(e.product) + "  ";
        if (e.action == "update")
            text += oneLine(e.firmwareBefore) + " -> " + oneLine(e.firmwareAfter);
        else
            text += "firmware " + oneLine(e.firmwareBefore);
        text += "  " + oneLine(e.outcome) + " (status " + std::to_string(e.status) + ", detail "
                + std::to_string(e.detail) + ")";
        if (!e.silentLines.empty())
            text += "  silent: " + oneLine(e.silentLines);
        text += '\n';
    }
    return text;
}

std::string historyJson(const std::vector<HistoryEntry> &entries)
{
    std::string text = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry &e = entries[i];
        text += i == 0 ? "\n" : ",\n";
        text += "{\"time\":" + jsonString(utcTime(e.time)) + ",\"program\":" + jsonString(e.program)
                + ",\"action\":" + jsonString(e.action) + ",\"id\":" + jsonString(e.controllerId)
                + ",\"product\":" + jsonString(e.product)
                + ",\"firmware_before\":" + jsonString(e.firmwareBefore)
                + ",\"firmware_after\":" + jsonString(e.firmwareAfter)
                + ",\"outcome\":" + jsonString(e.outcome) + ",\"status\":"
                + std::to_string(e.status) + ",\"detail\":" + std::to_string(e.detail)
                + ",\"silent_lines\":" + jsonString(e.silentLines) + "}";
    }
    return text + (entries.empty() ? "]\n" : "\n]\n");
}
