#pragma once

#include "history/HistoryEntry.h"

#include <cstdint>
#include <string>
#include <vector>

// What the history file knows about its uploads: the station's ID, made
// once at random when first asked for and kept in the file itself (the
// plant's key for this station's rows), and the last row number the plant's
// database has acknowledged. Also the rows after a given row number, read a
// batch at a time: no read lock is held between batches, so a program that
// stores an entry meanwhile never waits on an upload.
class StationLedger {
public:
    explicit StationLedger(std::string path) : path_(std::move(path)) {}

    // False when the history file does not exist: then there is nothing to
    // upload and nothing is created.
    bool exists() const;

    // Reads the station's ID and the acknowledged row number, making the ID
    // when the file has none yet.
    bool open(std::string &error);
    // Reads them without making anything: a file that has no ID yet gives
    // an empty station. What only looks at a file never writes to it.
    bool look(std::string &error);
    const std::string &station() const { return station_; }
    std::int64_t acknowledged() const { return acknowledged_; }

    // Up to `limit` rows with a number above `after`, in order.
    bool readAfter(std::int64_t after, int limit, std::vector<HistoryEntry> &rows,
                   std::string &error) const;
    bool countAfter(std::int64_t after, std::int64_t &count, std::string &error) const;

    // Records that the plant holds every row up to `row`. Never moves back:
    // two pushes that overlap both leave the higher number.
    bool acknowledge(std::int64_t row, std::string &error);

    // A new station ID and nothing acknowledged, kept in the file.
    bool renew(std::string &error);

    const std::string &path() const { return path_; }

private:
    std::string path_;
    std::string station_;
    std::int64_t acknowledged_ = 0;
};
