/*
 * Turns a broken-line verdict into a history entry with outcome, status and a comma-joined list of
 * silent lines.
 */
#include "views/LineTestEntry.h"

HistoryEntry lineTestEntry(const BrokenLineVerdict &verdict)
{
    HistoryEntry entry;
    entry.action = "test-lines";
    entry.outcome = verdict.allRespond() ? "passed" : "lines silent";
    entry.status = verdict.allRespond() ? 0 : 1;
    // Adds a separator only after the first line: silentTx {2, 5} alone gives "TX 2, TX 5".
    auto add = [&entry](const char *side, const std::vector<int> &lines) {
        for (const int line : lines)
            entry.silentLines += (entry.silentLines.empty() ? "" : ", ") + std::string(side) + " "
                                 + std::to_string(line);
    };
    add("TX", verdict.silentTx);
    add("RX", verdict.silentRx);
    return entry;
}
