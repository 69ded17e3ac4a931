#pragma once

#include "history/HistoryEntry.h"

#include <string>
#include <vector>

// The history as `ctrltool_cli history` prints it: one line an entry, or a
// JSON array of objects with the entry's fields. Text from the file is
// what a controller told (an ID is up to 63 raw bytes), so it is shown
// escaped: a listing line never holds a control character or a byte that
// is not UTF-8 (they appear as \xHH, a backslash as \\), and the JSON is
// valid UTF-8 whatever the file holds and maps back to the bytes: the
// string's text holds a byte that is not UTF-8 as \xHH and a backslash as
// \\, the listing's rule; control characters are \u escapes.
std::string historyLine(const HistoryEntry &entry);
std::string historyJsonObject(const HistoryEntry &entry);

std::string historyLines(const std::vector<HistoryEntry> &entries);
std::string historyJson(const std::vector<HistoryEntry> &entries);

// One text in the listing's forms, for a field that travels beside an
// entry (the plant's station): as a line shows it ("-" for none), and as a
// JSON string with its quotes.
std::string historyText(const std::string &text);
std::string historyJsonText(const std::string &text);
