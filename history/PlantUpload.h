#pragma once

#include "history/PlantServer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    // The stop was asked for: the push ended there, what was committed
    // acknowledged.
    bool stopped = false;
    // Not 0: this row number is on the server under this station with other
    // content, or the file's rows now end below the acknowledged row (then
    // the acknowledged row). The file is another history under the same
    // station ID; nothing more is sent until it has a station ID of its own.
    std::int64_t conflictingRow = 0;
    // Rows the server would not take, left out so that the rest go on; they
    // stay in the history file, and the next push does not send them again.
    std::vector<PlantServer::SetAside> setAside;
};

struct PushOptions {
    // Each batch costs a commit on the server and a synced write of the
    // acknowledgement here; a few thousand rows make either small.
    int batchRows = 5000;
    // Runs before each batch's commit, with its rows on the server: a seam
    // for cutting a push in the middle.
    std::function<void()> beforeCommit;
    // Asked between batches and while the server is waited for.
    std::function<bool()> stopRequested;
    // The longest the server may take over one request (a lock held by
    // another session, a stalled backend) before the push gives up.
    int serverWaitSeconds = 30;
};

// What a push would do, without touching the network. Makes the station's
// ID when the history file has none yet.
bool planPush(const std::string &historyFile, PushPlan &plan, std::string &error);

// Gives the history file a new station ID, with nothing acknowledged: its
// next push sends every row under the new ID. For a file that is a copy of
// another station's, or whose rows were numbered again.
bool giveNewStation(const std::string &historyFile, std::string &station, std::string &error);

// `error` is one line; `serverFailed` tells a server that could not be
// reached or refused the rows from a history file that could not be read or
// written.
bool pushHistory(const std::string &historyFile, const std::string &conninfo,
                 const PushOptions &options, PushResult &result, bool &serverFailed,
                 std::string &error);
