/*
 * Keeps an upload ledger inside the history's SQLite file: a table holding the station ID and the
 * highest row number that has been acknowledged. Each method opens its own connection through
 * openDatabase, and RAII wrappers close that connection and finalize statements on every return.
 * open creates the table and an ID inside an immediate transaction, while look only reads.
 * acknowledge only raises the stored number, and renew replaces the ID. readAfter and countAfter
 * first check for the history table, so a file without one gives no rows instead of an error;
 * readAfter leaves the reading itself to HistoryStore.
 */
#include "history/StationLedger.h"

#include "history/HistoryStore.h"

#include <sqlite3.h>

#include <cerrno>
#include <memory>

#include <sys/random.h>
#include <sys/stat.h>

namespace {

// The history's own write lock wait: a push that finds a program storing
// an entry waits for it as a second writer would.
constexpr int kBusyWaitMs = 5000;

// IF NOT EXISTS lets open run this on every call; the table's single row is read back with LIMIT
// 1.
const char kCreateLedger[] =
    "CREATE TABLE IF NOT EXISTS upload_ledger ("
    " station TEXT NOT NULL,"
    " acknowledged INTEGER NOT NULL)";

// These deleters let unique_ptr call sqlite3_close or sqlite3_finalize when a handle leaves scope,
// including on early returns.
struct DatabaseCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Read-write even to read: a program killed in the middle of an entry
// leaves a journal that must be rolled back before the file can be read.
Database openDatabase(const std::string &path, std::string &error)
{
    sqlite3 *db = nullptr;
    // There is no SQLITE_OPEN_CREATE, so a missing file fails to open instead of being created.
    // Each connection lives inside one call only.
    const int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE
                                       | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is wrapped before the result is checked because sqlite3_open_v2 can return a
    // handle even on failure; that handle still has to be closed, and its message is the more
    // specific one.
    Database database(db);
    if (result != SQLITE_OK) {
        error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyWaitMs);
    return database;
}

Statement prepare(sqlite3 *db, const char *sql, std::string &error)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    return Statement(statement);
}

bool exec(sqlite3 *db, const char *sql, std::string &error)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    error = sqlite3_errmsg(db);
    return false;
}

// SQLITE_ROW means the table exists and SQLITE_DONE means it does not; any other step result is an
// error and leaves `has` unchanged.
bool hasHistoryTable(sqlite3 *db, bool &has, std::string &error)
{
    const Statement exists =
        prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'history'",
                error);
    if (!exists)
        return false;
    const int step = sqlite3_step(exists.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    has = step == SQLITE_ROW;
    return true;
}

std::string column(sqlite3_stmt *statement, int index)
{
    const unsigned char *value = sqlite3_column_text(statement, index);
    // A NULL column gives an empty string instead of building a std::string from a null pointer.
    return value != nullptr ? reinterpret_cast<const char *>(value) : std::string();
}

bool newStationId(std::string &station, std::string &error)
{
    unsigned char bytes[8];
    // A short read counts as a failure, so an ID is never built from fewer than 8 random bytes.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        error = "no random bytes for a station ID";
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    station.clear();
    // Each byte becomes two lowercase hex digits, high nibble first, so 8 bytes make a
    // 16-character ID; the byte 0xA7, for example, gives "a7".
    for (const unsigned char byte : bytes) {
        station += kHex[byte >> 4];
        station += kHex[byte & 0xF];
    }
    return true;
}

} // namespace

bool StationLedger::exists() const
{
    // Uses stat alone, so checking for the file opens nothing and creates nothing.
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0;
}

bool StationLedger::look(std::string &error)
{
    // Cleared first, so a file with no ledger table, or an empty one, reports an empty station and
    // 0.
    station_.clear();
    acknowledged_ = 0;
    const Database db = openDatabase(path_, error);
    if (!db)
        return false;
    const Statement exists = prepare(
        db.get(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'upload_ledger'",
        error);
    if (!exists)
        return false;
    const int found = sqlite3_step(exists.get());
    // No ledger table means success with an empty station, and unlike open nothing is created.
    if (found == SQLITE_DONE)
        return true;
    if (found != SQLITE_ROW) {
        error = sqlite3_errmsg(db.get());
        return false;
    }
    const Statement select =
        prepare(db.get(), "SELECT station, acknowledged FROM upload_ledger LIMIT 1", error);
    if (!select)
        return false;
    const int step = sqlite3_step(select.get());
    if (step == SQLITE_ROW) {
        station_ = column(select.get(), 0);
        acknowledged_ = sqlite3_column_int64(select.get(), 1);
    } else if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db.get());
        return false;
    }
    return true;
}

bool StationLedger::open(std::string &error)
{
    const Database db = openDatabase(path_, error);
    if (!db)
        return false;
    // IMMEDIATE: two pushes that start at once agree on one station ID.
    if (!exec(db.get(), "BEGIN IMMEDIATE", error))
        return false;
    // The table is created inside the transaction, so the creation, the lookup and the insert
    // commit together or not at all.
    bool ok = exec(db.get(), kCreateLedger, error);
    bool found = false;
    if (ok) {
        const Statement select =
            prepare(db.get(), "SELECT station, acknowledged FROM upload_ledger LIMIT 1", error);
        ok = select != nullptr;
        if (ok) {
            const int step = sqlite3_step(select.get());
            found = step == SQLITE_ROW;
            ok = found || step == SQLITE_DONE;
            if (found) {
                station_ = column(select.get(), 0);
                acknowledged_ = sqlite3_column_int64(select.get(), 1);
            } else if (!ok) {
                error = sqlite3_errmsg(db.get());
            }
        }
    }
    // Only a ledger with no row gets a new ID, which starts with nothing acknowledged.
    if (ok && !found) {
        ok = newStationId(station_, error);
        acknowledged_ = 0;
        // When newStationId failed, no statement is prepared and its message stays in `error`.
        const Statement insert = ok ? prepare(db.get(),
                                              "INSERT INTO upload_ledger VALUES (?1, 0)", error)
                                    : nullptr;
        ok = insert != nullptr;
        if (ok) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so station_ is not tied to the
            // statement.
            sqlite3_bind_text(insert.get(), 1, station_.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(insert.get()) == SQLITE_DONE;
            if (!ok)
                error = sqlite3_errmsg(db.get());
        }
    }
    if (ok && exec(db.get(), "COMMIT", error))
        return true;
    // Every failure, including a failed COMMIT, ends in a rollback. The rollback's own message is
    // dropped so the first error is the one reported.
    std::string ignored;
    exec(db.get(), "ROLLBACK", ignored);
    return false;
}

bool StationLedger::readAfter(std::int64_t after, int limit, std::vector<HistoryEntry> &rows,
                              std::string &error) const
{
    rows.clear();
    const Database db = openDatabase(path_, error);
    if (!db)
        return false;
    bool has = false;
    // A file that has a ledger but no history table yields no rows, not an error from the store.
    if (!hasHistoryTable(db.get(), has, error))
        return false;
    if (!has)
        return true;
    // The store's own reading, in row order: one reader of the table for
    // the listing and the upload.
    HistoryQuery query;
    query.afterRow = after;
    query.limit = limit;
    return HistoryStore(path_).forEach(
        query,
        [&rows](const HistoryEntry &entry) {
            rows.push_back(entry);
            return true;
        },
        error);
}

bool StationLedger::countAfter(std::int64_t after, std::int64_t &count, std::string &error) const
{
    count = 0;
    const Database db = openDatabase(path_, error);
    if (!db)
        return false;
    bool has = false;
    if (!hasHistoryTable(db.get(), has, error))
        return false;
    if (!has)
        return true;
    // The comparison is strict: with rows 1 to 50 and `after` 40, the count is 10.
    const Statement select = prepare(db.get(), "SELECT count(*) FROM history WHERE id > ?1", error);
    if (!select)
        return false;
    sqlite3_bind_int64(select.get(), 1, after);
    // count(*) always yields one row, so any other step result is an error.
    if (sqlite3_step(select.get()) != SQLITE_ROW) {
        error = sqlite3_errmsg(db.get());
        return false;
    }
    count = sqlite3_column_int64(select.get(), 0);
    return true;
}

bool StationLedger::acknowledge(std::int64_t row, std::string &error)
{
    const Database db = openDatabase(path_, error);
    if (!db)
        return false;
    const Statement update = prepare(
        db.get(), "UPDATE upload_ledger SET acknowledged = max(acknowledged, ?1)", error);
    if (!update)
        return false;
    sqlite3_bind_int64(update.get(), 1, row);
    if (sqlite3_step(update.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(db.get());
        return false;
    }
    // Applies the same max to the cached copy.
    if (row > acknowledged_)
        acknowledged_ = row;
    return true;
}

bool StationLedger::renew(std::string &error)
{
    std::string station;
    // open first makes sure the table and its row exist, so the UPDATE below has a row to change.
    if (!open(error) || !newStationId(station, error))
        return false;
    const Database db = openDatabase(path_, error);
    if (!db)
        return false;
    const Statement update =
        prepare(db.get(), "UPDATE upload_ledger SET station = ?1, acknowledged = 0", error);
    if (!update)
        return false;
    sqlite3_bind_text(update.get(), 1, station.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(update.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(db.get());
        return false;
    }
    // The members change only after the file holds the new values.
    station_ = station;
    acknowledged_ = 0;
    return true;
}
