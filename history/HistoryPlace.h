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

// From now on appendToHistory stores nothing and succeeds: a replay ran no
// controller, and its entries would put a customer's controller into this
// station's journal with this station's time.
void leaveHistoryAlone();
