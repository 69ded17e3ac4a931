#pragma once

#include "history/HistoryEntry.h"

#include <string>
#include <vector>

// Entries the history file could not take when they happened (another
// program held its lock too long, the file was damaged) wait in a small
// side file beside it, PATH.pending, one line each, and go into the file
// with the next entry that is stored there. The side file is only ever
// appended to under its own lock, so a program folding it in never drops
// a line another one is adding.
namespace history_pending {

std::string pathFor(const std::string &historyPath);

// Appends `entry`, written through to the disk. False with why in `error`.
bool queue(const std::string &historyPath, const HistoryEntry &entry, std::string &error);

// The side file held for folding in: its entries, and clear() once they are
// safely in the history file. While one lives no other program can queue.
class Fold {
public:
    explicit Fold(const std::string &historyPath);
    ~Fold();
    Fold(const Fold &) = delete;
    Fold &operator=(const Fold &) = delete;

    const std::vector<HistoryEntry> &entries() const { return entries_; }
    void clear();

private:
    int fd_ = -1;
    std::vector<HistoryEntry> entries_;
};

// One entry as a line of the side file and back; a torn or foreign line
// reads as false.
std::string lineOf(const HistoryEntry &entry);
bool entryOf(const std::string &line, HistoryEntry &entry);

} // namespace history_pending
