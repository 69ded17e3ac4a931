#pragma once

#include <string>

// Where the history file lives: HISTORY_FILE in kvctrl.conf when it is set,
// otherwise $XDG_STATE_HOME/ctrltool/history.sqlite, and without
// XDG_STATE_HOME ~/.local/state/ctrltool/history.sqlite.
std::string historyPath();

// Appends `entry` (its time set to now) to the file at historyPath(). On
// failure, "history: PATH: why; the entry was not stored" in `error`.
struct HistoryEntry;
bool appendToHistory(HistoryEntry entry, std::string &error);
