#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What `test-lines --json` and `update --json` print: one JSON object a
// script reads instead of scraping the text lines. Every key is always
// there; what the run never learnt is null, so a script tells "not read"
// from "empty".
//
// Texts a controller told (its ID, up to 63 raw bytes) are taken byte for
// character, as `info --json` takes them: the document stays valid UTF-8
// whatever the controller sent.
struct LineTestVerdict {
    std::string verdict;        // "passed", "lines silent", "failed", "interrupted", ...
    bool judged = false;        // the silent lines below are a verdict's
    std::vector<int> silentTx;  // ascending, numbered from 0
    std::vector<int> silentRx;
    std::string id;             // the controller's ID; empty when unread
    std::string product;        // its firmware name; empty when unread
    std::string firmware;       // "1.5"; empty when unread
    std::int64_t time = 0;      // when the run ended, seconds since 1970 UTC
    int status = 0;             // the exit status
    std::string error;          // the failure line, without the program's name
};

struct UpdateVerdict {
    std::string outcome;        // "updated", "up to date", "failed", "programmed, not back"
    std::string id;
    std::string product;
    std::string before;         // "1.5", or "loader"
    std::string after;          // empty unless the controller came back with it
    std::int64_t time = 0;
    int status = 0;
    std::string error;
};

std::string lineTestJson(const LineTestVerdict &verdict);
std::string updateJson(const UpdateVerdict &verdict);

// "2026-12-18T09:30:00Z".
std::string utcTimeText(std::int64_t seconds);
