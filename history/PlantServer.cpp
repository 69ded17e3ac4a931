#include "history/PlantServer.h"

#include "history/PlantConnection.h"
#include "history/PlantPq.h"
#include "history/PlantText.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

namespace {

// $1 and $2 in the table's form, $4 and $5 as rows stored before that form
// hold them (NULL where the bytes are not UTF-8: such rows hold '?').
const char kSelect[] =
    "SELECT station, local_id, extract(epoch FROM time)::bigint, program, action,"
    " controller_id, product, firmware_before, firmware_after, outcome, status, detail,"
    " silent_lines, encoded FROM history"
    " WHERE ($1 = '' OR (encoded AND controller_id = $1) OR (NOT encoded AND controller_id = $4))"
    " AND ($2 = '' OR (encoded AND station = $2) OR (NOT encoded AND station = $5))"
    " AND ($3::bigint IS NULL OR time >= to_timestamp($3::bigint))"
    " ORDER BY time, station, local_id";
// Tables not yet brought to the text form by an owner's push: every row is
// as it was stored.
const char kSelectBeforeTextForm[] =
    "SELECT station, local_id, extract(epoch FROM time)::bigint, program, action,"
    " controller_id, product, firmware_before, firmware_after, outcome, status, detail,"
    " silent_lines, false FROM history"
    " WHERE ($1 = '' OR controller_id = $4) AND ($2 = '' OR station = $5)"
    " AND ($3::bigint IS NULL OR time >= to_timestamp($3::bigint))"
    " ORDER BY time, station, local_id";
const char kUndefinedColumn[] = "42703";

} // namespace

PlantServer::~PlantServer() { disconnect(); }

void PlantServer::disconnect()
{
    if (connection_ != nullptr)
        PQfinish(connection_);
    connection_ = nullptr;
}

bool PlantServer::connect(const std::string &conninfo, std::string &error)
{
    disconnect();
    ConnectionSettings settings;
    if (!connectionSettings(conninfo, settings)) {
        error = "not a connection string";
        return false;
    }
    // Later keywords win: our defaults come first, so that whatever the
    // connection string sets overrides them. A server that stops answering
    // mid-push (a cable, a switch) is noticed by the kernel's timers, not
    // waited for until the next boot. The string is passed as it was read
    // and checked, with no dbname of it read again.
    int timeoutSeconds = kConnectTimeoutSeconds;
    for (const auto &[keyword, value] : settings) {
        // libpq's own reading: below 2 s it takes 2, 0 or nothing is no limit.
        if (keyword == "connect_timeout")
            timeoutSeconds = std::atoi(value.c_str()) <= 0 ? 0 : std::max(2, std::atoi(value.c_str()));
    }
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    std::vector<const char *> keywords = {"connect_timeout", "keepalives_idle",
                                          "keepalives_interval", "keepalives_count",
                                          "tcp_user_timeout", "application_name"};
    std::vector<const char *> values = {timeout.c_str(), "10", "5", "3", "30000", "ctrltool_cli"};
    for (const auto &[keyword, value] : settings) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    connection_ = PQconnectStartParams(keywords.data(), values.data(), 0);
    if (connection_ == nullptr) {
        error = "out of memory";
        return false;
    }
    const auto deadline = timeoutSeconds == 0
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now()
                                    + std::chrono::seconds(timeoutSeconds);
    const PlantWaitEnd end = PQstatus(connection_) == CONNECTION_BAD
                                 ? PlantWaitEnd::Failed
                                 : waitForConnection(connection_, waits_, deadline);
    if (end != PlantWaitEnd::Ready) {
        stopped_ = end == PlantWaitEnd::Stopped;
        error = stopped_ ? "stopped"
                : end == PlantWaitEnd::TimedOut
                    ? "timeout expired: no answer within " + std::to_string(timeoutSeconds) + " s"
                    : plantMessageLine(PQerrorMessage(connection_));
        disconnect();
        return false;
    }
    // libpq prints the server's notices on standard error by itself; a
    // server going down says so there before the failure we report, and a
    // push's failure is one line.
    PQsetNoticeProcessor(connection_, [](void *, const char *) {}, nullptr);
    if (PQsetnonblocking(connection_, 1) != 0) {
        error = plantMessageLine(PQerrorMessage(connection_));
        return false;
    }
    if (waits_.limitSeconds <= 0)
        return true;
    // The server gives up first, with its own word for it (a lock another
    // session holds, a statement that runs away), and lets go of what the
    // push held; our own limit only catches a server that says nothing.
    // The lock's limit a second before the statement's, so that a lock held
    // elsewhere is named as the cause.
    const std::string statement = std::to_string((waits_.limitSeconds + 1) * 1000);
    const std::string lock = std::to_string(waits_.limitSeconds * 1000);
    return exec(("SET statement_timeout = " + statement + "; SET lock_timeout = " + lock).c_str(),
                error);
}

PlantResult PlantServer::request(const char *sql, int count, const char *const *values,
                                 std::string &error)
{
    if (connection_ == nullptr) {
        error = stopped_ ? "stopped" : "not connected";
        return nullptr;
    }
    const int sent = count == 0 ? PQsendQuery(connection_, sql)
                                : PQsendQueryParams(connection_, sql, count, nullptr, values,
                                                    nullptr, nullptr, 0);
    if (sent == 0) {
        error = plantMessageLine(PQerrorMessage(connection_));
        return nullptr;
    }
    PlantResult last;
    // The server's own limit comes first; ours a little after it.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::seconds(waits_.limitSeconds + kClientGraceSeconds);
    while (true) {
        const PlantWaitEnd end = waitForResult(connection_, waits_, deadline);
        if (end != PlantWaitEnd::Ready) {
            abandon(end, error);
            return nullptr;
        }
        PlantResult next(PQgetResult(connection_));
        if (!next)
            break;
        last = std::move(next);
    }
    const ExecStatusType status = PQresultStatus(last.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = plantMessageLine(last ? PQresultErrorMessage(last.get())
                                      : PQerrorMessage(connection_));
    return last;
}

void PlantServer::abandon(PlantWaitEnd end, std::string &error)
{
    if (end == PlantWaitEnd::Failed) {
        error = plantMessageLine(PQerrorMessage(connection_));
    } else {
        stopped_ = end == PlantWaitEnd::Stopped;
        error = stopped_ ? "stopped"
                         : "the server did not answer within "
                               + std::to_string(waits_.limitSeconds + kClientGraceSeconds) + " s";
        cancelRequest(connection_);
    }
    disconnect();
}

bool PlantServer::exec(const char *sql, std::string &error)
{
    const PlantResult result = request(sql, 0, nullptr, error);
    const ExecStatusType status = PQresultStatus(result.get());
    return result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

bool PlantServer::highestRow(const std::string &station, std::int64_t &highest,
                             std::string &error)
{
    const std::string stored = plantText(station);
    const char *const values[] = {stored.c_str()};
    const PlantResult result = request("SELECT coalesce(max(local_id), 0) FROM history"
                                       " WHERE station = $1",
                                       1, values, error);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        return false;
    highest = std::atoll(PQgetvalue(result.get(), 0, 0));
    return true;
}

bool PlantServer::query(const PlantQuery &query, const std::function<void(const PlantRow &)> &each,
                        std::string &error)
{
    if (connection_ == nullptr) {
        error = "not connected";
        return false;
    }
    const std::string since = std::to_string(query.since);
    const std::string controller = plantText(query.controllerId);
    const std::string station = plantText(query.station);
    // Only a byte that is not UTF-8 (or a NUL) costs more than a backslash.
    const auto asBefore = [](const std::string &bytes, const std::string &stored) {
        const auto backslashes = std::count(bytes.begin(), bytes.end(), '\\');
        return stored.size() == bytes.size() + static_cast<std::size_t>(backslashes)
                   ? bytes.c_str()
                   : nullptr;
    };
    const char *const values[] = {controller.c_str(), station.c_str(),
                                  query.hasSince ? since.c_str() : nullptr,
                                  asBefore(query.controllerId, controller),
                                  asBefore(query.station, station)};
    bool ok = true;
    bool olderTables = false;
    for (const char *sql : {kSelect, kSelectBeforeTextForm}) {
        if (PQsendQueryParams(connection_, sql, 5, nullptr, values, nullptr, nullptr, 0) == 0) {
            error = plantMessageLine(PQerrorMessage(connection_));
            return false;
        }
        if (!streamRows(each, ok, olderTables, error))
            return false;
        if (!olderTables)
            break;
        ok = true;
    }
    return ok;
}

bool PlantServer::streamRows(const std::function<void(const PlantRow &)> &each, bool &ok,
                             bool &olderTables, std::string &error)
{
    // A plant's table holds far more than a listing should keep in memory:
    // rows come one at a time.
    PQsetSingleRowMode(connection_);
    const bool firstTry = !olderTables;
    olderTables = false;
    while (true) {
        const PlantWaitEnd end =
            waitForResult(connection_, waits_, std::chrono::steady_clock::time_point::max());
        if (end != PlantWaitEnd::Ready) {
            abandon(end, error);
            return false;
        }
        const PlantResult result(PQgetResult(connection_));
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_TUPLES_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE) {
            const std::string state = plantSqlState(result.get());
            // Refused before its first row: the same question again as the
            // older tables take it.
            if (firstTry && state == kUndefinedColumn) {
                olderTables = true;
                continue;
            }
            // Nobody has pushed yet: the same as a station without a file.
            if (ok && state != kPlantUndefinedTable) {
                error = plantMessageLine(PQresultErrorMessage(result.get()));
                ok = false;
            }
            continue;
        }
        const PGresult *r = result.get();
        const bool encoded = PQgetvalue(r, 0, 13)[0] == 't';
        const auto text = [&](int column) {
            const char *value = PQgetvalue(r, 0, column);
            return encoded ? bytesOfPlantText(value) : std::string(value);
        };
        PlantRow row;
        row.station = text(0);
        row.entry.id = std::atoll(PQgetvalue(r, 0, 1));
        row.entry.time = std::atoll(PQgetvalue(r, 0, 2));
        row.entry.program = text(3);
        row.entry.action = text(4);
        row.entry.controllerId = text(5);
        row.entry.product = text(6);
        row.entry.firmwareBefore = text(7);
        row.entry.firmwareAfter = text(8);
        row.entry.outcome = text(9);
        row.entry.status = std::atoi(PQgetvalue(r, 0, 10));
        row.entry.detail = std::atoi(PQgetvalue(r, 0, 11));
        row.entry.silentLines = text(12);
        each(row);
    }
    return true;
}
