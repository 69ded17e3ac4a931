#pragma once

#include <cstdint>
#include <string>

// One thing done to a controller at this station: a firmware update or a
// broken-line test, whichever program did it.
struct HistoryEntry {
    std::int64_t id = 0;           // the row's number, given when stored
    std::int64_t time = 0;         // seconds since 1970, UTC
    std::string program;           // "ctrltool", "ctrltool_cli", ...
    std::string action;            // "update" or "test-lines"
    std::string controllerId;      // the controller's ID text; empty when unread
    std::string product;           // its firmware name, e.g. KVBR2
    std::string firmwareBefore;    // "1.5"; "loader" when it waited there
    std::string firmwareAfter;     // after an update that ended well; else empty
    std::string outcome;           // "updated", "failed", "passed", "lines silent", ...
    int status = 0;                // update: updateStatus (64 updated); test: 0, 1 or 4
    int detail = 0;                // update: updateDetail
    std::string silentLines;       // test: "TX 7; RX 3", the lines that did not respond
};
