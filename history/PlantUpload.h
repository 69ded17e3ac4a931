#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Sends a station's history to the plant's database: the rows after the
// last one the database acknowledged, a batch a transaction. The server is
// reached, and its tables made or migrated, even when there is nothing to
// send; without a history file nothing is made here. The local file
// learns of a batch only after the server committed it, so a push cut at any
// point and run again neither loses nor doubles a row.

struct PushPlan {
    bool historyExists = false; // without a history file nothing is sent or made
    std::string station;
    std::int64_t acknowledged = 0;
    std::int64_t pending = 0;   // rows after `acknowledged`
};

struct PushResult {
    std::int64_t sent = 0;  // rows sent and committed
    std::int64_t added = 0; // of them, those the server did not hold yet
    std::int64_t acknowledged = 0;
};

struct PushOptions {
    // Each batch costs a commit on the server and a synced write of the
    // acknowledgement here; a few thousand rows make either small.
    int batchRows = 5000;
    // Runs before each batch's commit, with its rows on the server: a seam
    // for cutting a push in the middle.
    std::function<void()> beforeCommit;
};

// What a push would do, without touching the network. Makes the station's
// ID when the history file has none yet.
bool planPush(const std::string &historyFile, PushPlan &plan, std::string &error);

// `error` is one line; `serverFailed` tells a server that could not be
// reached or refused the rows from a history file that could not be read or
// written.
bool pushHistory(const std::string &historyFile, const std::string &conninfo,
                 const PushOptions &options, PushResult &result, bool &serverFailed,
                 std::string &error);
