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
    if (!ledger.exists())
        return true;
    if (!ledger.open(error))
        return false;
    result.acknowledged = ledger.acknowledged();

    std::vector<HistoryEntry> rows;
    if (!ledger.readAfter(ledger.acknowledged(), options.batchRows, rows, error))
        return false;
    if (rows.empty())
        return true;

    PlantServer server;
    serverFailed = true;
    std::int64_t highest = 0;
    if (!server.connect(conninfo, error) || !server.prepareSchema(error)
        || !server.highestRow(ledger.station(), highest, error))
        return false;
    while (!rows.empty()) {
        long added = 0;
        serverFailed = true;
        if (!server.insertRows(ledger.station(), rows, highest, added, options.beforeCommit,
                               error))
            return false;
        if (rows.back().id > highest)
            highest = rows.back().id;
        serverFailed = false;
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
