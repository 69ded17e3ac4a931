/*
 * Runs the two history forms that talk to a plant server: push, which sends the local history
 * file's rows, and --server, which lists rows the server holds. Both first take the connection
 * string from serverOrFail, which refuses a missing or unacceptable one with status 2 before
 * anything goes out. Push can instead only plan (dry run), or first give the file a new station
 * ID. A failed push is sorted into stopped, conflicting row, server failure or local failure, and
 * rows the server refused are named one by one.
 */
#include "cli/HistoryPushCommand.h"

#include "cli/ExitStatus.h"
#include "history/HistoryPlace.h"
#include "history/PlantConnection.h"
#include "history/PlantListing.h"
#include "history/PlantServer.h"
#include "history/PlantUpload.h"

namespace {

// The server's connection string, checked before anything is sent: empty
// when it is missing or refused, with the status in `status`.
std::string serverOrFail(const CliContext &context, const std::string &command, int &status)
{
    // An empty setting is the only case reported as missing; a setting that is present but refused
    // gets acceptableConnection's own error in the line.
    const std::string conninfo = configuredHistoryServer();
    if (conninfo.empty()) {
        status = context.fail(ExitBadInput, command + ": no history server is set up "
                                            "(HISTORY_SERVER in kvctrl.conf or the environment)");
        return {};
    }
    std::string error;
    if (!acceptableConnection(conninfo, error)) {
        status = context.fail(ExitBadInput, command + ": " + error);
        return {};
    }
    return conninfo;
}

} // namespace

int runHistoryPush(const CliRequest &request, const CliContext &context)
{
    int status = ExitSuccess;
    const std::string conninfo = serverOrFail(context, "history push", status);
    if (conninfo.empty())
        return status;
    const std::string path = historyPath();
    // The shown form is what every output and failure line prints; conninfo itself goes only to
    // the server calls.
    const std::string shown = shownConnection(conninfo);

    if (request.dryRun) {
        PushPlan plan;
        std::string error;
        if (!planPush(path, plan, error))
            return context.fail(ExitFailed, "history push: " + path + ": " + error);
        context.out << "server: " << shown << "\n";
        context.out << "history: " << path << "\n";
        // With no history file there is neither a station nor rows yet, since both are made with
        // the file, so the plan reports zero rows.
        if (!plan.historyExists) {
            context.out << "station: none yet (made with the history file)\n"
                           "rows to send: 0\n";
            return ExitSuccess;
        }
        context.out << "station: "
                    << (plan.station.empty() ? "none yet (made at the first push)" : plan.station)
                    << "\n";
        context.out << "acknowledged up to row: " << plan.acknowledged << "\n";
        context.out << "rows to send: " << plan.pending << "\n";
        return ExitSuccess;
    }

    std::string error;
    // The new station ID is given before pushing, so that this same push sends all the rows under
    // it.
    if (request.newStation) {
        std::string station;
        if (!giveNewStation(path, station, error))
            return context.fail(ExitFailed, "history push: " + path + ": " + error);
        context.err << "history push: this history file is station " << station
                    << " from now on; all its rows go to the server under it\n";
    }
    PushResult result;
    bool serverFailed = false;
    PushOptions options;
    options.stopRequested = context.interrupted;
    if (!pushHistory(path, conninfo, options, result, serverFailed, error)) {
        // The one line about the signal is said where every command's is.
        if (result.stopped)
            return ExitFailed;
        // Checked before serverFailed, so a copied or renumbered file is reported as such and not
        // as a server error.
        if (result.conflictingRow != 0)
            return context.fail(
                ExitFailed,
                "history push: " + path + ": row " + std::to_string(result.conflictingRow)
                    + " is on the server under this station with other content, or no longer"
                      " here: this file is a copy of another station's history (a disk image,"
                      " a backup) or its rows were numbered again; nothing was sent. 'history"
                      " push --new-station' gives it a station ID of its own and sends all its"
                      " rows under it");
        // What did go through stays acknowledged; the rest waits for the
        // next push.
        if (serverFailed)
            return context.fail(ExitFailed, "history push: " + shown + ": " + error
                                                + "; the rows stay for the next push");
        return context.fail(ExitFailed, "history push: " + path + ": " + error);
    }
    // Each named, once: the next push goes on after them.
    for (const PlantServer::SetAside &row : result.setAside)
        context.fail(0, "history push: row " + std::to_string(row.row)
                            + " set aside, the server refused it (" + row.reason
                            + "); it stays in " + path + " only");
    // Set-aside rows make a successful push end with 4, so a script hears that some rows stay
    // local.
    status = result.setAside.empty() ? int(ExitSuccess) : int(ExitFailed);
    if (result.sent == 0 && result.setAside.empty()) {
        context.out << "nothing to send, acknowledged up to row " << result.acknowledged << "\n";
        return ExitSuccess;
    }
    // Singular for one row: sent 1, added 0, acknowledged 12 prints "sent 1 row (0 new to the
    // server), acknowledged up to row 12".
    context.out << "sent " << result.sent << (result.sent == 1 ? " row (" : " rows (") << result.added
                << " new to the server), acknowledged up to row " << result.acknowledged << "\n";
    return status;
}

int runHistoryServer(const CliRequest &request, const CliContext &context)
{
    int status = ExitSuccess;
    const std::string conninfo = serverOrFail(context, "history --server", status);
    if (conninfo.empty())
        return status;
    PlantQuery query;
    query.controllerId = request.device;
    query.station = request.station;
    query.hasSince = request.hasSince;
    query.since = request.since;

    PlantServer server;
    // The waits get the interrupt check, so a signal can end the connect or the query;
    // server.stopped() later tells that case apart.
    server.setWaits({context.interrupted, 0});
    std::string error;
    PlantJson json;
    bool any = false;
    // The query runs only after connect succeeds; each row is written as it arrives, and `any`
    // records that at least one came.
    const bool ok = server.connect(conninfo, error)
                    && server.query(query, [&](const PlantRow &row) {
                           any = true;
                           context.out << (request.json ? json.row(row) : plantLine(row));
                       }, error);
    // A listing cut by the server is still closed, so what came is readable;
    // the status says it is not all.
    if (request.json && (ok || any))
        context.out << json.end();
    // A stop by signal returns 4 with no line of its own, as a stopped push does.
    if (!ok && server.stopped())
        return ExitFailed;
    if (!ok)
        return context.fail(ExitFailed, "history --server: " + shownConnection(conninfo) + ": "
                                            + error);
    return ExitSuccess;
}
