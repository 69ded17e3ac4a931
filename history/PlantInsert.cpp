#include "history/PlantServer.h"

#include "history/PlantPq.h"
#include "history/PlantText.h"

#include <libpq-fe.h>

#include <cstdlib>

// A station's rows into the plant's table, a batch a statement.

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
    " firmware_before, firmware_after, outcome, status, detail, silent_lines, encoded)"
    " SELECT $1, r.local_id, to_timestamp(r.time), r.program, r.action, r.controller_id,"
    " r.product, r.firmware_before, r.firmware_after, r.outcome, r.status, r.detail,"
    " r.silent_lines, true" BATCH_ROWS;
// Rows the table may hold already (a push whose acknowledgement was lost,
// two pushes of one station at once) are passed over one by one. That check
// costs the server about as much as the insert itself, so rows above the
// station's highest on the server go in without it.
const std::string kInsertAny =
    std::string(kInsertNew) + " ON CONFLICT (station, local_id) DO NOTHING";

const char kUniqueViolation[] = "23505";

// A value the server will not take (a time past its calendar, an ID too
// long for the index): the fault of one row, not of the batch or the server.
bool rowRefused(const std::string &state)
{
    return state.rfind("22", 0) == 0 || state.rfind("54", 0) == 0;
}

// Enough of the server's reason to tell what it was; an ID of a megabyte
// is not repeated whole.
constexpr std::size_t kReasonLength = 200;

// A row number the table holds with other content is another history under
// the same station ID (a copied file) or a number given twice (rows deleted
// here): passing over it as sent would lose the station's row for good.
// Rows stored before texts were kept in the table's form hold their text
// as it was (a byte that is not UTF-8 as '?'): for them a text is compared
// only where both forms are the same, that is where it holds no backslash.
#define TEXT_DIFFERS(column)                                                               \
    " OR (h." column " <> r." column " AND (h.encoded OR strpos(r." column ", chr(92)) = 0))"
const char kDiffering[] =
    "SELECT r.local_id" BATCH_ROWS
    " JOIN history h ON h.station = $1 AND h.local_id = r.local_id"
    " WHERE h.time <> to_timestamp(r.time) OR h.status <> r.status OR h.detail <> r.detail"
    TEXT_DIFFERS("program") TEXT_DIFFERS("action") TEXT_DIFFERS("controller_id")
    TEXT_DIFFERS("product") TEXT_DIFFERS("firmware_before") TEXT_DIFFERS("firmware_after")
    TEXT_DIFFERS("outcome") TEXT_DIFFERS("silent_lines")
" ORDER BY r.local_id LIMIT 1";

// PostgreSQL's text form of an array: {"a","b"} with \ and " escaped.
class ArrayText {
public:
    void add(const std::string &text)
    {
        open();
        text_ += '"';
        for (const char c : plantText(text)) {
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
        : station_(plantText(station))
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
        const std::string state = plantSqlState(result.get());
        const bool retry = assumeNew && state == kUniqueViolation;
        std::string ignored;
        exec("ROLLBACK", ignored);
        // One row the server will not take must not hold back the rest of
        // the batch, nor every push after it.
        if (result && rowRefused(state))
            return insertOneByOne(station, rows, outcome, beforeCommit, error);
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

bool PlantServer::insertOneByOne(const std::string &station, const std::vector<HistoryEntry> &rows,
                                 InsertOutcome &outcome, const std::function<void()> &beforeCommit,
                                 std::string &error)
{
    std::vector<HistoryEntry> taken;
    if (!exec("BEGIN", error))
        return false;
    const auto giveUp = [this] {
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    };
    for (const HistoryEntry &row : rows) {
        const BatchParameters one(station, {row});
        if (!exec("SAVEPOINT row", error))
            return giveUp();
        const PlantResult result =
            request(kInsertAny.c_str(), BatchParameters::kCount, one.values(), error);
        if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
            outcome.added += std::atol(PQcmdTuples(result.get()));
            taken.push_back(row);
            continue;
        }
        if (!result || !rowRefused(plantSqlState(result.get())))
            return giveUp();
        outcome.setAside.push_back({row.id, error.substr(0, kReasonLength)});
        if (!exec("ROLLBACK TO SAVEPOINT row", error))
            return giveUp();
    }
    if (!taken.empty() && !differingRow(station, taken, outcome.differing, error))
        return giveUp();
    if (outcome.differing != 0) {
        outcome.added = 0;
        outcome.setAside.clear();
        return giveUp();
    }
    if (beforeCommit)
        beforeCommit();
    return exec("COMMIT", error);
}
