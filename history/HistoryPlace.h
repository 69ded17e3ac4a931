#pragma once

#include <string>

// Where the history file lives: HISTORY_FILE in kvctrl.conf when it is set,
// otherwise $XDG_STATE_HOME/ctrltool/history.sqlite, and without
// XDG_STATE_HOME ~/.local/state/ctrltool/history.sqlite.
std::string historyPath();

struct HistoryEntry;

enum class HistoryOutcome {
    Stored,  // in the file
    Queued,  // waits beside it and goes in with the next entry stored
    Lost,    // neither: the station's journal misses it
};

// Stores `entry` (its time set to now) in the file at historyPath(),
// waiting up to `busyWaitMs` for another program's write. When the file
// cannot take it, the entry waits in the side file beside it. `message`
// says what happened when it was not Stored, in one line:
//   "history: PATH: why; the entry waits in PATH.pending ..." or
//   "history: PATH: why; the entry was not stored (PATH.pending: why)".
HistoryOutcome storeInHistory(HistoryEntry entry, int busyWaitMs, std::string &message);

// The window's: it never holds its controller thread long on the file, so
// it waits a quarter of a second and otherwise leaves the entry waiting.
// True when stored; otherwise the line for the diagnostic output.
constexpr int kWindowHistoryWaitMs = 250;
bool appendToHistory(HistoryEntry entry, std::string &error);

// From now on appendToHistory stores nothing and succeeds: a replay ran no
// controller, and its entries would put a customer's controller into this
// station's journal with this station's time.
void leaveHistoryAlone();
