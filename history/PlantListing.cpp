#include "history/PlantListing.h"

#include "history/HistoryJson.h"

#include <cstdio>
#include <vector>

namespace {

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

// The station's listing decides the fields and their form; the plant's
// only adds the station to each.
std::string localObject(const HistoryEntry &entry)
{
    const std::string array = historyJson(std::vector<HistoryEntry>{entry});
    const std::size_t open = array.find('{');
    const std::size_t close = array.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "{}";
    return array.substr(open, close - open + 1);
}

std::string oneLine(const std::string &text)
{
    std::string out;
    for (const char c : text)
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return out.empty() ? "-" : out;
}

} // namespace

std::string plantLine(const PlantRow &row)
{
    return oneLine(row.station) + "  " + historyLines(std::vector<HistoryEntry>{row.entry});
}

std::string PlantJson::row(const PlantRow &row)
{
    std::string object = localObject(row.entry);
    const std::string fields = object.substr(1);
    std::string text = started_ ? ",\n" : "[\n";
    started_ = true;
    // The local object carries the row number at its station ("row"): the
    // server's local_id.
    text += "{\"station\":" + jsonString(row.station) + (fields == "}" ? "" : ",") + fields;
    return text;
}

std::string PlantJson::end() const { return started_ ? "\n]\n" : "[]\n"; }
