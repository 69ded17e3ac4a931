#include "history/PlantServer.h"

#include "history/PlantConnection.h"
#include "history/PlantPq.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The rows travel as one array a column and are unpacked by the server:
// one statement a batch, whatever its size, and no temporary table, which
// a station's role might not be allowed to create.
#define BATCH_ROWS                                                                        \
    " FROM unnest($2::bigint[], $3::bigint[], $4::text[], $5::text[], $6::text[], $7::text[],"  \
    " $8::text[], $9::text[], $10::text[], $11::integer[], $12::integer[], $13::text[])"       \
    " AS r(local_id, time, program, action, controller_id, product, firmware_before,"         \
    " firmware_after, outcome, status, detail, silent_lines)"
const char kInsertNew[] =
    "INSERT INTO history (station, local_id, time, program, action, controller_id, product,"
    " firmware_before, firmware_after, outcome, status, detail, silent_lines)"
    " SELECT $1, r.local_id, to_timestamp(r.time), r.program, r.action, r.controller_id,"
    " r.product, r.firmware_before, r.firmware_after, r.outcome, r.status, r.detail,"
    " r.silent_lines" BATCH_ROWS;
// Rows the table may hold already (a push whose acknowledgement was lost,
// two pushes of one station at once) are passed over one by one. That check
// costs the server about as much as the insert itself, so rows above the
// station's highest on the server go in without it.
const std::string kInsertAny =
    std::string(kInsertNew) + " ON CONFLICT (station, local_id) DO NOTHING";

const char kUniqueViolation[] = "23505";

// A row number the table holds with other content is another history under
// the same station ID (a copied file) or a number given twice (rows deleted
// here): passing over it as sent would lose the station's row for good.
const char kDiffering[] =
    "SELECT r.local_id" BATCH_ROWS
    " JOIN history h ON h.station = $1 AND h.local_id = r.local_id"
    " WHERE h.time <> to_timestamp(r.time) OR h.program <> r.program OR h.action <> r.action"
    " OR h.controller_id <> r.controller_id OR h.product <> r.product"
    " OR h.firmware_before <> r.firmware_before OR h.firmware_after <> r.firmware_after"
    " OR h.outcome <> r.outcome OR h.status <> r.status OR h.detail <> r.detail"
    " OR h.silent_lines <> r.silent_lines"
    " ORDER BY r.local_id LIMIT 1";

const char kSelect[] =
    "SELECT station, local_id, extract(epoch FROM time)::bigint, program, action,"
    " controller_id, product, firmware_before, firmware_after, outcome, status, detail,"
    " silent_lines FROM history"
    " WHERE ($1 = '' OR controller_id = $1) AND ($2 = '' OR station = $2)"
    " AND ($3::bigint IS NULL OR time >= to_timestamp($3::bigint))"
    " ORDER BY time, station, local_id";

// The server keeps text in UTF-8 and refuses any batch with a byte sequence
// that is not: one such row would hold back every row after it for ever.
// Such bytes become '?'.
std::string validUtf8(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3
                                                : (byte >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and code points past U+10FFFF.
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(byte == 0xC0 || byte == 0xC1 || (byte == 0xE0 && second < 0xA0)
                      || (byte == 0xED && second >= 0xA0) || (byte == 0xF0 && second < 0x90)
                      || byte > 0xF4 || (byte == 0xF4 && second >= 0x90));
        }
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// PostgreSQL's text form of an array: {"a","b"} with \ and " escaped.
class ArrayText {
public:
    void add(const std::string &text)
    {
        open();
        text_ += '"';
        for (const char c : validUtf8(text)) {
            if (c == '"' || c == '\\')
                text_ += '\\';
            text_ += c;
        }
        text_ += '"';
    }
    void add(std::int64_t number)
    {
        open();
        text_ += std::to_string(number);
    }
    const char *finished()
    {
        if (text_.empty())
            text_ = "{";
        text_ += '}';
        return text_.c_str();
    }

private:
    void open() { text_ += text_.empty() ? '{' : ','; }

    std::string text_;
};

// A batch as the statements above take it: the station, then one array a
// column.
class BatchParameters {
public:
    BatchParameters(const std::string &station, const std::vector<HistoryEntry> &rows)
        : station_(validUtf8(station))
    {
        for (const HistoryEntry &row : rows) {
            columns_[0].add(row.id);
            columns_[1].add(row.time);
            columns_[2].add(row.program);
            columns_[3].add(row.action);
            columns_[4].add(row.controllerId);
            columns_[5].add(row.product);
            columns_[6].add(row.firmwareBefore);
            columns_[7].add(row.firmwareAfter);
            columns_[8].add(row.outcome);
            columns_[9].add(static_cast<std::int64_t>(row.status));
            columns_[10].add(static_cast<std::int64_t>(row.detail));
            columns_[11].add(row.silentLines);
        }
        values_[0] = station_.c_str();
        for (int i = 0; i < kColumns; ++i)
            values_[i + 1] = columns_[i].finished();
    }
    static constexpr int kCount = 13;
    const char *const *values() const { return values_; }

private:
    static constexpr int kColumns = 12;
    std::string station_;
    ArrayText columns_[kColumns];
    const char *values_[kCount] = {};
};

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
    const char *const values[] = {station.c_str()};
    const PlantResult result = request("SELECT coalesce(max(local_id), 0) FROM history"
                                       " WHERE station = $1",
                                       1, values, error);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        return false;
    highest = std::atoll(PQgetvalue(result.get(), 0, 0));
    return true;
}

bool PlantServer::differingRow(const std::string &station, const std::vector<HistoryEntry> &rows,
                               std::int64_t &differing, std::string &error)
{
    differing = 0;
    const BatchParameters batch(station, rows);
    const PlantResult result = request(kDiffering, BatchParameters::kCount, batch.values(), error);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return false;
    if (PQntuples(result.get()) == 1)
        differing = std::atoll(PQgetvalue(result.get(), 0, 0));
    return true;
}

bool PlantServer::insertRows(const std::string &station, const std::vector<HistoryEntry> &rows,
                             std::int64_t highest, InsertOutcome &outcome,
                             const std::function<void()> &beforeCommit, std::string &error)
{
    outcome = InsertOutcome();
    const BatchParameters batch(station, rows);
    PlantResult result;
    bool assumeNew = rows.empty() || rows.front().id > highest;
    for (;; assumeNew = false) {
        if (!exec("BEGIN", error))
            return false;
        result = request(assumeNew ? kInsertNew : kInsertAny.c_str(), BatchParameters::kCount,
                         batch.values(), error);
        if (PQresultStatus(result.get()) == PGRES_COMMAND_OK)
            break;
        // Another push of this station got there first: the batch again,
        // passing over what it sent.
        const bool retry = assumeNew && plantSqlState(result.get()) == kUniqueViolation;
        std::string ignored;
        exec("ROLLBACK", ignored);
        if (!retry)
            return false;
    }
    // Rows passed over must be the very rows the table holds.
    if (!assumeNew && !differingRow(station, rows, outcome.differing, error))
        return false;
    if (outcome.differing != 0) {
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    }
    if (beforeCommit)
        beforeCommit();
    if (!exec("COMMIT", error))
        return false;
    outcome.added = std::atol(PQcmdTuples(result.get()));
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
    const char *const values[] = {query.controllerId.c_str(), query.station.c_str(),
                                  query.hasSince ? since.c_str() : nullptr};
    if (PQsendQueryParams(connection_, kSelect, 3, nullptr, values, nullptr, nullptr, 0) == 0) {
        error = plantMessageLine(PQerrorMessage(connection_));
        return false;
    }
    // A plant's table holds far more than a listing should keep in memory:
    // rows come one at a time.
    PQsetSingleRowMode(connection_);
    bool ok = true;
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
            // Nobody has pushed yet: the same as a station without a file.
            if (ok && plantSqlState(result.get()) != kPlantUndefinedTable) {
                error = plantMessageLine(PQresultErrorMessage(result.get()));
                ok = false;
            }
            continue;
        }
        const PGresult *r = result.get();
        PlantRow row;
        row.station = PQgetvalue(r, 0, 0);
        row.entry.id = std::atoll(PQgetvalue(r, 0, 1));
        row.entry.time = std::atoll(PQgetvalue(r, 0, 2));
        row.entry.program = PQgetvalue(r, 0, 3);
        row.entry.action = PQgetvalue(r, 0, 4);
        row.entry.controllerId = PQgetvalue(r, 0, 5);
        row.entry.product = PQgetvalue(r, 0, 6);
        row.entry.firmwareBefore = PQgetvalue(r, 0, 7);
        row.entry.firmwareAfter = PQgetvalue(r, 0, 8);
        row.entry.outcome = PQgetvalue(r, 0, 9);
        row.entry.status = std::atoi(PQgetvalue(r, 0, 10));
        row.entry.detail = std::atoi(PQgetvalue(r, 0, 11));
        row.entry.silentLines = PQgetvalue(r, 0, 12);
        each(row);
    }
    return ok;
}
