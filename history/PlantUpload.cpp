#include "history/PlantUpload.h"

#include "history/PlantServer.h"
#include "history/StationLedger.h"

#include <vector>

bool planPush(const std::string &historyFile, PushPlan &plan, std::string &error)
{
    plan = PushPlan();
    StationLedger ledger(historyFile);
    plan.historyExists = ledger.exists();
    if (!plan.historyExists)
        return true;
    if (!ledger.open(error))
        return false;
    plan.station = ledger.station();
    plan.acknowledged = ledger.acknowledged();
    return ledger.countAfter(plan.acknowledged, plan.pending, error);
}

bool pushHistory(const std::string &historyFile, const std::string &conninfo,
                 const PushOptions &options, PushResult &result, bool &serverFailed,
                 std::string &error)
{
    result = PushResult();
    serverFailed = false;
    StationLedger ledger(historyFile);
    const bool exists = ledger.exists();
    if (exists && !ledger.open(error))
        return false;
    result.acknowledged = ledger.acknowledged();

    // The server is reached even with nothing to send: a push tells whether
    // the plant's database can be reached, and the administrator's first
    // push makes its tables.
    PlantServer server;
    std::int64_t highest = 0;
    serverFailed = true;
    if (!server.connect(conninfo, error) || !server.prepareSchema(error))
        return false;
    if (!exists) {
        serverFailed = false;
        return true;
    }
    if (!server.highestRow(ledger.station(), highest, error))
        return false;
    serverFailed = false;

    std::vector<HistoryEntry> rows;
    if (!ledger.readAfter(ledger.acknowledged(), options.batchRows, rows, error))
        return false;
    while (!rows.empty()) {
        long added = 0;
        serverFailed = true;
        if (!server.insertRows(ledger.station(), rows, highest, added, options.beforeCommit,
                               error))
            return false;
        serverFailed = false;
        if (rows.back().id > highest)
            highest = rows.back().id;
        result.sent += static_cast<std::int64_t>(rows.size());
        result.added += added;
        if (!ledger.acknowledge(rows.back().id, error))
            return false;
        result.acknowledged = ledger.acknowledged();
        if (!ledger.readAfter(ledger.acknowledged(), options.batchRows, rows, error))
            return false;
    }
    return true;
}
