#pragma once

#include "history/HistoryEntry.h"

#include <string>
#include <vector>

// The history as `ctrltool_cli history` prints it: one line an entry, or a
// JSON array of objects with the entry's fields.
std::string historyLines(const std::vector<HistoryEntry> &entries);
std::string historyJson(const std::vector<HistoryEntry> &entries);
