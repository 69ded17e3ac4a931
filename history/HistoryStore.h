#pragma once

#include "history/HistoryEntry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Which entries a reading visits, in the order they were stored.
struct HistoryQuery {
    std::string controllerId;   // only this controller's; empty: every one
    std::int64_t since = 0;     // with `hasSince`: only those stored at or after it (s, UTC)
    std::int64_t afterRow = 0;  // only rows numbered above this one
    std::int64_t limit = 0;     // at most this many; 0: no bound
    // With `limit`: the newest `limit` of them (still visited oldest first)
    // instead of the first.
    bool newest = false;
    // A time and not a flag of its own would lose 1970-01-01 (0) and the days before it.
    bool hasSince = false;
};

// The history file. Every append is one transaction: a program that dies
// in the middle leaves the file as it was before that entry, and a program
// that finds another one writing waits for it (up to the store's busy wait)
// instead of failing. Nothing here throws or ends the program: a file that
// cannot be opened or is damaged gives `error` one line, and the update or
// test that wanted the entry stored goes on to its own result.
//
// The file carries its schema's version in `PRAGMA user_version`; a file
// of an earlier version is brought up to this one by the first program
// that writes it, and one of a later version is read but never written.
class HistoryStore {
public:
    static constexpr int kBusyWaitMs = 5000;
    static constexpr int kSchemaVersion = 2;

    explicit HistoryStore(std::string path, int busyWaitMs = kBusyWaitMs)
        : path_(std::move(path)), busyWaitMs_(busyWaitMs)
    {
    }

    // Creates the file (and its folder) when missing. `entry.id` is ignored.
    // Entries waiting beside the file (history_pending) go in first, in the
    // same transaction.
    bool append(const HistoryEntry &entry, std::string &error) const;

    // Oldest first; only those of `controllerId` unless it is empty. A
    // missing file is an empty history, not an error.
    bool read(std::vector<HistoryEntry> &entries, const std::string &controllerId,
              std::string &error) const;

    // Streams the entries `query` asks for to `visit`, one at a time and in
    // row order (`id` set), without holding them: memory does not grow with
    // the file. `visit` returns false to stop early.
    bool forEach(const HistoryQuery &query, const std::function<bool(const HistoryEntry &)> &visit,
                 std::string &error) const;

    // The file's schema version: 0 for a file made before versions were
    // kept (or one with no table yet), -1 when the file is missing.
    int schemaVersion(std::string &error) const;

    const std::string &path() const { return path_; }

private:
    std::string path_;
    int busyWaitMs_;
};
