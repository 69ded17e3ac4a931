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
    if (!ledger.look(error))
        return false;
    plan.station = ledger.station();
    plan.acknowledged = ledger.acknowledged();
    return ledger.countAfter(plan.acknowledged, plan.pending, error);
}

bool giveNewStation(const std::string &historyFile, std::string &station, std::string &error)
{
    StationLedger ledger(historyFile);
    if (!ledger.exists()) {
        error = "there is no history file";
        return false;
    }
    if (!ledger.renew(error))
        return false;
    station = ledger.station();
    return true;
}

namespace {

// A file whose rows after the acknowledged one would be passed over: the
// plant holds the acknowledged row with other content (rows deleted here and
// their numbers given again), or the file now ends below it.
bool checkAcknowledgedRow(const StationLedger &ledger, PlantServer &server, PushResult &result,
                          std::string &error)
{
    if (ledger.acknowledged() <= 0)
        return true;
    std::vector<HistoryEntry> rows;
    if (!ledger.readAfter(ledger.acknowledged() - 1, 1, rows, error))
        return false;
    if (rows.empty()) {
        result.conflictingRow = ledger.acknowledged();
        return true;
    }
    if (rows.front().id != ledger.acknowledged())
        return true;
    return server.differingRow(ledger.station(), rows, result.conflictingRow, error);
}

} // namespace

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
    server.setWaits({options.stopRequested, options.serverWaitSeconds});
    const auto serverFailure = [&] {
        serverFailed = !server.stopped();
        result.stopped = server.stopped();
        return false;
    };
    std::int64_t highest = 0;
    if (!server.connect(conninfo, error) || !server.prepareSchema(error))
        return serverFailure();
    if (!exists)
        return true;
    if (!server.highestRow(ledger.station(), highest, error)
        || !checkAcknowledgedRow(ledger, server, result, error))
        return serverFailure();
    if (result.conflictingRow != 0)
        return false;

    std::vector<HistoryEntry> rows;
    if (!ledger.readAfter(ledger.acknowledged(), options.batchRows, rows, error))
        return false;
    while (!rows.empty()) {
        if (options.stopRequested && options.stopRequested()) {
            result.stopped = true;
            error = "stopped";
            return false;
        }
        const std::int64_t before = ledger.acknowledged();
        if (rows.front().id <= before) {
            error = "the history file gave row " + std::to_string(rows.front().id)
                    + " again after row " + std::to_string(before)
                    + " was acknowledged; the push stopped there";
            return false;
        }
        PlantServer::InsertOutcome outcome;
        if (!server.insertRows(ledger.station(), rows, highest, outcome, options.beforeCommit,
                               error)) {
            result.conflictingRow = outcome.differing;
            return outcome.differing != 0 ? false : serverFailure();
        }
        if (rows.back().id > highest)
            highest = rows.back().id;
        result.sent += static_cast<std::int64_t>(rows.size());
        result.added += outcome.added;
        result.sent -= static_cast<std::int64_t>(outcome.setAside.size());
        result.setAside.insert(result.setAside.end(), outcome.setAside.begin(),
                               outcome.setAside.end());
        // What the file holds now, not what this push meant to write: the
        // next batch starts from it, and a push that cannot move it would
        // send the same batch for ever.
        if (!ledger.acknowledge(rows.back().id, error) || !ledger.open(error))
            return false;
        result.acknowledged = ledger.acknowledged();
        if (ledger.acknowledged() <= before) {
            error = "the push made no progress: the history file still says row "
                    + std::to_string(ledger.acknowledged())
                    + " is the last the plant acknowledged; the push stopped there";
            return false;
        }
        if (!ledger.readAfter(ledger.acknowledged(), options.batchRows, rows, error))
            return false;
    }
    return true;
}
