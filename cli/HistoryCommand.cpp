/*
 * Lists this station's local history, or hands the push and server forms to their own runners. It
 * also gives other commands the way to record an entry and to fold that entry's fate into their
 * exit status. The local listing streams rows from the store straight to the output, as lines or
 * as one JSON array.
 */
#include "cli/HistoryCommand.h"

#include "cli/ExitStatus.h"
#include "cli/HistoryPushCommand.h"
#include "history/HistoryEntry.h"
#include "history/HistoryJson.h"
#include "history/HistoryPlace.h"
#include "history/HistoryStore.h"

int runHistory(const CliRequest &request, const CliContext &context)
{
    if (request.push)
        return runHistoryPush(request, context);
    if (request.server)
        return runHistoryServer(request, context);
    const HistoryStore store(historyPath());
    HistoryQuery query;
    query.controllerId = request.device;
    query.since = request.since;
    query.hasSince = request.hasSince;
    query.limit = request.limit;
    query.newest = true;
    // Row by row to the output: a station's history of years lists in the
    // memory of one entry.
    bool first = true;
    if (request.json)
        context.out << '[';
    std::string error;
    const bool read = store.forEach(
        query,
        [&](const HistoryEntry &entry) {
            // A listing of years stops on a signal within the row.
            if (context.interrupted && context.interrupted())
                return false;
            if (request.json)
                context.out << (first ? "\n" : ",\n") << historyJsonObject(entry);
            else
                context.out << historyLine(entry);
            first = false;
            return true;
        },
        error);
    // The array is closed whether or not the read failed, so the output stays readable JSON before
    // the failure line.
    if (request.json)
        context.out << (first ? "]\n" : "\n]\n");
    if (!read)
        return context.fail(ExitFailed, "history: " + store.path() + ": " + error);
    // The one line about the signal is said where every command's is.
    return context.interrupted && context.interrupted() ? int(ExitFailed) : int(ExitSuccess);
}

bool recordInHistory(const CliContext &context, HistoryEntry entry)
{
    entry.program = context.program;
    std::string message;
    const HistoryOutcome outcome = storeInHistory(std::move(entry), HistoryStore::kBusyWaitMs, message);
    // A deferred entry and a lost one both get the message on the error stream; only Lost makes
    // the result false.
    if (outcome != HistoryOutcome::Stored)
        context.fail(0, message);
    return outcome != HistoryOutcome::Lost;
}

int statusWithHistory(int status, bool entryKept)
{
    // Only statuses 0 and 1 become 4 when the entry was not kept; a run that already failed keeps
    // its own status, so 3 stays 3.
    return !entryKept && (status == ExitSuccess || status == ExitBrokenLines) ? int(ExitFailed)
                                                                               : status;
}
