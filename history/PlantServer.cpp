#include "history/PlantServer.h"

#include "settings/SettingsFile.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Held for the schema's creation and migration: two stations pushing for
// the first time at once would otherwise both create the tables, and one of
// them fail on the other's half-made type.
const char kSchemaLock[] = "SELECT pg_advisory_xact_lock(7310526861)";

// Each step takes the tables from the version before it to its own. Steps
// only ever add (columns with defaults, indexes, tables), so a station that
// has not been updated yet keeps inserting into a newer layout.
const char *const kMigrations[] = {
    // 1: the history's columns, the station and its row number as the key,
    // and the time the server took the row, beside the station's own clock.
    "CREATE TABLE history ("
    " station text NOT NULL,"
    " local_id bigint NOT NULL,"
    " time timestamptz NOT NULL,"
    " program text NOT NULL,"
    " action text NOT NULL,"
    " controller_id text NOT NULL,"
    " product text NOT NULL,"
    " firmware_before text NOT NULL,"
    " firmware_after text NOT NULL,"
    " outcome text NOT NULL,"
    " status integer NOT NULL,"
    " detail integer NOT NULL,"
    " silent_lines text NOT NULL,"
    " received timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY (station, local_id));"
    "CREATE INDEX history_controller ON history (controller_id);"
    "CREATE INDEX history_time ON history (time);",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == PlantServer::kSchemaVersion,
              "a migration step for every schema version");

// The rows travel as one array a column and are unpacked by the server:
// one statement a batch, whatever its size, and no temporary table, which
// a station's role might not be allowed to create.
const char kInsertNew[] =
    "INSERT INTO history (station, local_id, time, program, action, controller_id, product,"
    " firmware_before, firmware_after, outcome, status, detail, silent_lines)"
    " SELECT $1, r.local_id, to_timestamp(r.time), r.program, r.action, r.controller_id,"
    " r.product, r.firmware_before, r.firmware_after, r.outcome, r.status, r.detail,"
    " r.silent_lines"
    " FROM unnest($2::bigint[], $3::bigint[], $4::text[], $5::text[], $6::text[], $7::text[],"
    " $8::text[], $9::text[], $10::text[], $11::integer[], $12::integer[], $13::text[])"
    " AS r(local_id, time, program, action, controller_id, product, firmware_before,"
    " firmware_after, outcome, status, detail, silent_lines)";
// Rows the table may hold already (a push whose acknowledgement was lost,
// two pushes of one station at once) are passed over one by one. That check
// costs the server about as much as the insert itself, so rows above the
// station's highest on the server go in without it.
const std::string kInsertAny =
    std::string(kInsertNew) + " ON CONFLICT (station, local_id) DO NOTHING";

const char kUniqueViolation[] = "23505";

const char kSelect[] =
    "SELECT station, local_id, extract(epoch FROM time)::bigint, program, action,"
    " controller_id, product, firmware_before, firmware_after, outcome, status, detail,"
    " silent_lines FROM history"
    " WHERE ($1 = '' OR controller_id = $1) AND ($2 = '' OR station = $2)"
    " AND ($3::bigint IS NULL OR time >= to_timestamp($3::bigint))"
    " ORDER BY time, station, local_id";

const char kUndefinedTable[] = "42P01";

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct OptionsDeleter {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// libpq's messages run over several lines (the failure, then a hint); the
// caller's error is one line.
std::string messageLine(const char *message)
{
    std::string line;
    bool space = false;
    for (const char *c = message; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t' || *c == '\r') {
            space = !line.empty();
            continue;
        }
        if (space)
            line += ' ';
        space = false;
        line += *c;
    }
    return line;
}

std::string sqlState(const PGresult *result)
{
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}

Options parsedOptions(const std::string &conninfo)
{
    char *message = nullptr;
    Options options(PQconninfoParse(conninfo.c_str(), &message));
    // The message may quote a piece of the string, a password's among them:
    // it is never passed on.
    PQfreemem(message);
    return options;
}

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

} // namespace

std::string configuredHistoryServer()
{
    const char *environment = std::getenv("HISTORY_SERVER");
    if (environment != nullptr && environment[0] != '\0')
        return environment;
    return SettingsFile::instance().value("HISTORY_SERVER");
}

std::string shownConnection(const std::string &conninfo)
{
    const Options options = parsedOptions(conninfo);
    if (!options)
        return {};
    std::string shown;
    for (const PQconninfoOption *option = options.get(); option->keyword != nullptr; ++option) {
        if (option->val == nullptr || std::strcmp(option->keyword, "password") == 0)
            continue;
        if (!shown.empty())
            shown += ' ';
        shown += option->keyword;
        shown += '=';
        const std::string value = option->val;
        const bool quote = value.empty() || value.find_first_of(" '\\") != std::string::npos;
        if (quote)
            shown += '\'';
        for (const char c : value) {
            if (c == '\'' || c == '\\')
                shown += '\\';
            shown += c;
        }
        if (quote)
            shown += '\'';
    }
    return shown;
}

bool acceptableConnection(const std::string &conninfo, std::string &error)
{
    const Options options = parsedOptions(conninfo);
    if (!options) {
        error = "HISTORY_SERVER is not a connection string (key=value pairs or a "
                "postgresql:// address)";
        return false;
    }
    for (const PQconninfoOption *option = options.get(); option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) {
            error = "HISTORY_SERVER holds a password: it belongs in ~/.pgpass or PGPASSFILE";
            return false;
        }
    }
    const char *password = std::getenv("PGPASSWORD");
    if (password != nullptr && password[0] != '\0') {
        error = "PGPASSWORD is set: the password belongs in ~/.pgpass or PGPASSFILE";
        return false;
    }
    return true;
}

PlantServer::~PlantServer()
{
    if (connection_ != nullptr)
        PQfinish(connection_);
}

bool PlantServer::connect(const std::string &conninfo, std::string &error)
{
    if (connection_ != nullptr)
        PQfinish(connection_);
    // Later keywords win: our defaults come first, so that whatever the
    // connection string sets overrides them. A server that stops answering
    // mid-push (a cable, a switch) is noticed by the kernel's timers, not
    // waited for until the next boot.
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    const char *const keywords[] = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                                    "keepalives_count", "tcp_user_timeout", "application_name",
                                    "dbname", nullptr};
    const char *const values[] = {timeout.c_str(), "10", "5", "3", "30000", "ctrltool_cli",
                                  conninfo.c_str(), nullptr};
    connection_ = PQconnectdbParams(keywords, values, 1);
    if (connection_ == nullptr) {
        error = "out of memory";
        return false;
    }
    if (PQstatus(connection_) != CONNECTION_OK) {
        error = messageLine(PQerrorMessage(connection_));
        return false;
    }
    // libpq prints the server's notices on standard error by itself; a
    // server going down says so there before the failure we report, and a
    // push's failure is one line.
    PQsetNoticeProcessor(connection_, [](void *, const char *) {}, nullptr);
    return true;
}

bool PlantServer::exec(const char *sql, std::string &error)
{
    const Result result(PQexec(connection_, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return true;
    error = messageLine(PQerrorMessage(connection_));
    return false;
}

bool PlantServer::prepareSchema(std::string &error)
{
    // Most pushes find the tables current: a plain read, which needs no
    // lock and no right beyond SELECT.
    {
        const Result current(PQexec(connection_, "SELECT max(version) FROM schema_version"));
        if (PQresultStatus(current.get()) == PGRES_TUPLES_OK && PQntuples(current.get()) == 1
            && !PQgetisnull(current.get(), 0, 0)
            && std::atoi(PQgetvalue(current.get(), 0, 0)) >= kSchemaVersion)
            return true;
        if (PQresultStatus(current.get()) != PGRES_TUPLES_OK
            && sqlState(current.get()) != kUndefinedTable) {
            error = messageLine(PQerrorMessage(connection_));
            return false;
        }
    }
    if (!exec("BEGIN", error))
        return false;
    // A station's role that may only insert ends here on an empty database:
    // the tables are the owner's to make.
    if (!exec(kSchemaLock, error)
        || !exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)", error)) {
        error = "the server's tables could not be made (" + error + ")";
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    }
    int version = 0;
    {
        const Result current(PQexec(connection_, "SELECT max(version) FROM schema_version"));
        if (PQresultStatus(current.get()) != PGRES_TUPLES_OK) {
            error = messageLine(PQerrorMessage(connection_));
            std::string ignored;
            exec("ROLLBACK", ignored);
            return false;
        }
        if (!PQgetisnull(current.get(), 0, 0))
            version = std::atoi(PQgetvalue(current.get(), 0, 0));
    }
    for (int step = version; step < kSchemaVersion; ++step) {
        if (!exec(kMigrations[step], error)) {
            error = "the server's tables could not be brought to version "
                    + std::to_string(step + 1) + " (" + error + ")";
            std::string ignored;
            exec("ROLLBACK", ignored);
            return false;
        }
    }
    if (version < kSchemaVersion) {
        const std::string record = "DELETE FROM schema_version; INSERT INTO schema_version VALUES ("
                                   + std::to_string(kSchemaVersion) + ")";
        if (!exec(record.c_str(), error)) {
            std::string ignored;
            exec("ROLLBACK", ignored);
            return false;
        }
    }
    return exec("COMMIT", error);
}

bool PlantServer::highestRow(const std::string &station, std::int64_t &highest,
                             std::string &error)
{
    const char *const values[] = {station.c_str()};
    const Result result(PQexecParams(connection_,
                                     "SELECT coalesce(max(local_id), 0) FROM history"
                                     " WHERE station = $1",
                                     1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1) {
        error = messageLine(PQerrorMessage(connection_));
        return false;
    }
    highest = std::atoll(PQgetvalue(result.get(), 0, 0));
    return true;
}

bool PlantServer::insertRows(const std::string &station, const std::vector<HistoryEntry> &rows,
                             std::int64_t highest, long &added, const std::function<void()> &beforeCommit,
                             std::string &error)
{
    added = 0;
    ArrayText ids, times, programs, actions, controllers, products, before, after, outcomes,
        statuses, details, silent;
    for (const HistoryEntry &row : rows) {
        ids.add(row.id);
        times.add(row.time);
        programs.add(row.program);
        actions.add(row.action);
        controllers.add(row.controllerId);
        products.add(row.product);
        before.add(row.firmwareBefore);
        after.add(row.firmwareAfter);
        outcomes.add(row.outcome);
        statuses.add(static_cast<std::int64_t>(row.status));
        details.add(static_cast<std::int64_t>(row.detail));
        silent.add(row.silentLines);
    }
    const std::string stationText = validUtf8(station);
    const char *const values[] = {stationText.c_str(), ids.finished(), times.finished(),
                                  programs.finished(), actions.finished(),
                                  controllers.finished(), products.finished(),
                                  before.finished(), after.finished(), outcomes.finished(),
                                  statuses.finished(), details.finished(), silent.finished()};
    Result result;
    for (bool assumeNew = rows.empty() || rows.front().id > highest;; assumeNew = false) {
        if (!exec("BEGIN", error))
            return false;
        result.reset(PQexecParams(connection_, assumeNew ? kInsertNew : kInsertAny.c_str(), 13,
                                  nullptr, values, nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) == PGRES_COMMAND_OK)
            break;
        // Another push of this station got there first: the batch again,
        // passing over what it sent.
        const bool retry = assumeNew && sqlState(result.get()) == kUniqueViolation;
        error = messageLine(PQerrorMessage(connection_));
        std::string ignored;
        exec("ROLLBACK", ignored);
        if (!retry)
            return false;
    }
    if (beforeCommit)
        beforeCommit();
    if (!exec("COMMIT", error))
        return false;
    added = std::atol(PQcmdTuples(result.get()));
    return true;
}

bool PlantServer::query(const PlantQuery &query, const std::function<void(const PlantRow &)> &each,
                        std::string &error)
{
    const std::string since = std::to_string(query.since);
    const char *const values[] = {query.controllerId.c_str(), query.station.c_str(),
                                  query.hasSince ? since.c_str() : nullptr};
    if (PQsendQueryParams(connection_, kSelect, 3, nullptr, values, nullptr, nullptr, 0) == 0) {
        error = messageLine(PQerrorMessage(connection_));
        return false;
    }
    // A plant's table holds far more than a listing should keep in memory:
    // rows come one at a time.
    PQsetSingleRowMode(connection_);
    bool ok = true;
    while (true) {
        const Result result(PQgetResult(connection_));
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_TUPLES_OK)
            continue;
        if (status != PGRES_SINGLE_TUPLE) {
            // Nobody has pushed yet: the same as a station without a file.
            if (ok && sqlState(result.get()) != kUndefinedTable) {
                error = messageLine(PQresultErrorMessage(result.get()));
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
