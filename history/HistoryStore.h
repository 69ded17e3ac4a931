#pragma once

#include "history/HistoryEntry.h"

#include <string>
#include <vector>

// The history file. Every append is one transaction: a program that dies
// in the middle leaves the file as it was before that entry, and a program
// that finds another one writing waits for it (up to kBusyWaitMs) instead
// of failing. Nothing here throws or ends the program: a file that cannot
// be opened or is damaged gives `error` one line, and the update or test
// that wanted the entry stored goes on to its own result.
class HistoryStore {
public:
    static constexpr int kBusyWaitMs = 5000;

    explicit HistoryStore(std::string path) : path_(std::move(path)) {}

    // Creates the file (and its folder) when missing. `entry.id` is ignored.
    bool append(const HistoryEntry &entry, std::string &error) const;

    // Oldest first; only those of `controllerId` unless it is empty. A
    // missing file is an empty history, not an error.
    bool read(std::vector<HistoryEntry> &entries, const std::string &controllerId,
              std::string &error) const;

    const std::string &path() const { return path_; }

private:
    std::string path_;
};
