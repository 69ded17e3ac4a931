#include "history/PlantListing.h"

#include "history/HistoryJson.h"

#include <vector>

namespace {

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

} // namespace

std::string plantLine(const PlantRow &row)
{
    return historyText(row.station) + "  " + historyLines(std::vector<HistoryEntry>{row.entry});
}

std::string PlantJson::row(const PlantRow &row)
{
    std::string object = localObject(row.entry);
    const std::string fields = object.substr(1);
    std::string text = started_ ? ",\n" : "[\n";
    started_ = true;
    // The local object carries the row number at its station ("row"): the
    // server's local_id.
    text += "{\"station\":" + historyJsonText(row.station) + (fields == "}" ? "" : ",") + fields;
    return text;
}

std::string PlantJson::end() const { return started_ ? "\n]\n" : "[]\n"; }
