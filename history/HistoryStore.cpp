#include "history/HistoryStore.h"

#include "history/HistoryPending.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// Version 0 is the table as the first programs made it, without a version.
const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS history ("
    " id INTEGER PRIMARY KEY,"
    " time INTEGER NOT NULL,"
    " program TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " controller_id TEXT NOT NULL,"
    " product TEXT NOT NULL,"
    " firmware_before TEXT NOT NULL,"
    " firmware_after TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " status INTEGER NOT NULL,"
    " detail INTEGER NOT NULL,"
    " silent_lines TEXT NOT NULL)";

// Each step takes the file from version N to N + 1, in the transaction of
// the append that finds it older. A new version adds a step at the end.
const char *const kMigrations[] = {
    // 0 -> 1: `history --device` and `--since` look rows up instead of
    // reading the whole file.
    "CREATE INDEX IF NOT EXISTS history_by_controller ON history (controller_id, id);"
    "CREATE INDEX IF NOT EXISTS history_by_time ON history (time, id)",
    // 1 -> 2: row numbers are never given twice, not even after the newest
    // rows were deleted, so a row the plant already acknowledged cannot be
    // followed by a new one under its number. SQLite cannot add
    // AUTOINCREMENT to a table: it is made anew and the rows copied with
    // their numbers; the count starts past the newest row and past what the
    // plant acknowledged.
    "CREATE TABLE history_v2 ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time INTEGER NOT NULL,"
    " program TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " controller_id TEXT NOT NULL,"
    " product TEXT NOT NULL,"
    " firmware_before TEXT NOT NULL,"
    " firmware_after TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " status INTEGER NOT NULL,"
    " detail INTEGER NOT NULL,"
    " silent_lines TEXT NOT NULL);"
    "INSERT INTO history_v2 SELECT id, time, program, action, controller_id, product,"
    " firmware_before, firmware_after, outcome, status, detail, silent_lines FROM history;"
    "DROP TABLE history;"
    "ALTER TABLE history_v2 RENAME TO history;"
    "CREATE INDEX history_by_controller ON history (controller_id, id);"
    "CREATE INDEX history_by_time ON history (time, id);"
    "INSERT INTO sqlite_sequence (name, seq) SELECT 'history', 0"
    " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'history')",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == HistoryStore::kSchemaVersion,
              "one migration step per schema version");

const char kInsert[] =
    "INSERT INTO history (time, program, action, controller_id, product, firmware_before,"
    " firmware_after, outcome, status, detail, silent_lines)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const char kColumns[] =
    "id, time, program, action, controller_id, product, firmware_before, firmware_after,"
    " outcome, status, detail, silent_lines";

// Closes whatever sqlite3_open_v2 gave, a failed open's handle included.
class Database {
public:
    Database(const std::string &path, int flags, int busyWaitMs)
    {
        result_ = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (result_ == SQLITE_OK)
            sqlite3_busy_timeout(db_, busyWaitMs);
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool opened() const { return result_ == SQLITE_OK; }
    sqlite3 *handle() const { return db_; }
    std::string message() const
    {
        return db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(result_);
    }
    bool exec(const std::string &sql) const
    {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3 *db_ = nullptr;
    int result_ = SQLITE_OK;
};

class Statement {
public:
    Statement(const Database &db, const std::string &sql)
    {
        ok_ = sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &statement_, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return ok_; }
    sqlite3_stmt *get() const { return statement_; }
    void text(int index, const std::string &value) const
    {
        sqlite3_bind_text(statement_, index, value.c_str(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
    // Text as stored, NUL bytes included: an ID is raw bytes from the device.
    std::string column(int index) const
    {
        const unsigned char *value = sqlite3_column_text(statement_, index);
        const int size = sqlite3_column_bytes(statement_, index);
        return value != nullptr ? std::string(reinterpret_cast<const char *>(value),
                                              static_cast<std::size_t>(size))
                                : std::string();
    }

private:
    sqlite3_stmt *statement_ = nullptr;
    bool ok_ = false;
};

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, private to this user: the history says what was done where.
bool makeFolders(const std::string &folder, std::string &error)
{
    if (folder.empty())
        return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return true;
    if (!makeFolders(folderOf(folder), error))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool insert(const Database &db, const HistoryEntry &entry)
{
    Statement statement(db, kInsert);
    if (!statement.ok())
        return false;
    sqlite3_stmt *s = statement.get();
    sqlite3_bind_int64(s, 1, entry.time);
    statement.text(2, entry.program);
    statement.text(3, entry.action);
    statement.text(4, entry.controllerId);
    statement.text(5, entry.product);
    statement.text(6, entry.firmwareBefore);
    statement.text(7, entry.firmwareAfter);
    statement.text(8, entry.outcome);
    sqlite3_bind_int(s, 9, entry.status);
    sqlite3_bind_int(s, 10, entry.detail);
    statement.text(11, entry.silentLines);
    return sqlite3_step(s) == SQLITE_DONE;
}

// -1 when it cannot be read.
int userVersion(const Database &db)
{
    Statement statement(db, "PRAGMA user_version");
    if (!statement.ok() || sqlite3_step(statement.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int(statement.get(), 0);
}

// The plant's ledger, where a push left one: its acknowledged row is a
// number the history must not give again.
bool countPastAcknowledged(const Database &db)
{
    Statement ledger(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'upload_ledger'");
    if (!ledger.ok())
        return false;
    const int step = sqlite3_step(ledger.get());
    if (step == SQLITE_DONE)
        return true;
    return step == SQLITE_ROW
           && db.exec("UPDATE sqlite_sequence SET seq = max(seq, coalesce((SELECT max(acknowledged)"
                      " FROM upload_ledger), 0)) WHERE name = 'history'");
}

// Inside the append's transaction: the table, then every step from the
// file's version on.
bool bringUpToDate(const Database &db, std::string &error)
{
    const int version = userVersion(db);
    if (version < 0) {
        error = db.message();
        return false;
    }
    if (version > HistoryStore::kSchemaVersion) {
        error = "the file is of history version " + std::to_string(version) + ", newer than this "
                "program's " + std::to_string(HistoryStore::kSchemaVersion);
        return false;
    }
    if (version == HistoryStore::kSchemaVersion)
        return true;
    if (!db.exec(kCreateTable)) {
        error = db.message();
        return false;
    }
    for (int step = version; step < HistoryStore::kSchemaVersion; ++step) {
        if (!db.exec(kMigrations[step])) {
            error = db.message();
            return false;
        }
    }
    if (version < 2 && !countPastAcknowledged(db)) {
        error = db.message();
        return false;
    }
    if (!db.exec("PRAGMA user_version = " + std::to_string(HistoryStore::kSchemaVersion))) {
        error = db.message();
        return false;
    }
    return true;
}

bool hasTable(const Database &db, bool &exists, std::string &error)
{
    Statement statement(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'history'");
    const int step = statement.ok() ? sqlite3_step(statement.get()) : SQLITE_ERROR;
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        error = db.message();
        return false;
    }
    exists = step == SQLITE_ROW;
    return true;
}

std::string selectFor(const HistoryQuery &query)
{
    std::string where = " WHERE id > ?1";
    if (!query.controllerId.empty())
        where += " AND controller_id = ?2";
    if (query.hasSince)
        where += " AND time >= ?3";
    const std::string select = std::string("SELECT ") + kColumns + " FROM history" + where;
    if (query.limit <= 0)
        return select + " ORDER BY id";
    if (!query.newest)
        return select + " ORDER BY id LIMIT ?4";
    return "SELECT * FROM (" + select + " ORDER BY id DESC LIMIT ?4) ORDER BY id";
}

} // namespace

bool HistoryStore::append(const HistoryEntry &entry, std::string &error) const
{
    if (!makeFolders(folderOf(path_), error))
        return false;
    Database db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, busyWaitMs_);
    if (!db.opened()) {
        error = db.message();
        return false;
    }
    // IMMEDIATE takes the write lock at once, so a second writer waits on
    // the busy timeout here. A deferred transaction would read first and
    // then fail at once when it must become a writer while another writes.
    if (!db.exec("BEGIN IMMEDIATE")) {
        error = db.message();
        return false;
    }
    // Held from here to the end: nobody queues behind our back while the
    // waiting entries go in.
    history_pending::Fold pending(path_);
    bool stored = bringUpToDate(db, error);
    for (std::size_t i = 0; stored && i < pending.entries().size(); ++i)
        stored = insert(db, pending.entries()[i]);
    stored = stored && insert(db, entry) && db.exec("COMMIT");
    if (!stored) {
        if (error.empty())
            error = db.message();
        db.exec("ROLLBACK");
        return false;
    }
    pending.clear();
    return true;
}

int HistoryStore::schemaVersion(std::string &error) const
{
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT)
        return -1;
    Database db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, busyWaitMs_);
    const int version = db.opened() ? userVersion(db) : -1;
    if (version < 0)
        error = db.message();
    return version;
}

bool HistoryStore::forEach(const HistoryQuery &query,
                           const std::function<bool(const HistoryEntry &)> &visit,
                           std::string &error) const
{
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT)
        return true;
    // Read-write although only read: a program killed in the middle of an
    // entry leaves a journal behind, which the next reader has to roll back
    // before the file can be read at all.
    Database db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, busyWaitMs_);
    if (!db.opened()) {
        error = db.message();
        return false;
    }
    // A file made by sqlite but never written to has no table yet.
    bool exists = false;
    if (!hasTable(db, exists, error))
        return false;
    if (!exists)
        return true;
    Statement statement(db, selectFor(query));
    if (!statement.ok()) {
        error = db.message();
        return false;
    }
    sqlite3_stmt *s = statement.get();
    sqlite3_bind_int64(s, 1, query.afterRow);
    if (!query.controllerId.empty())
        statement.text(2, query.controllerId);
    if (query.hasSince)
        sqlite3_bind_int64(s, 3, query.since);
    if (query.limit > 0)
        sqlite3_bind_int64(s, 4, query.limit);
    int step;
    HistoryEntry entry;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        entry.id = sqlite3_column_int64(s, 0);
        entry.time = sqlite3_column_int64(s, 1);
        entry.program = statement.column(2);
        entry.action = statement.column(3);
        entry.controllerId = statement.column(4);
        entry.product = statement.column(5);
        entry.firmwareBefore = statement.column(6);
        entry.firmwareAfter = statement.column(7);
        entry.outcome = statement.column(8);
        entry.status = sqlite3_column_int(s, 9);
        entry.detail = sqlite3_column_int(s, 10);
        entry.silentLines = statement.column(11);
        if (!visit(entry))
            return true;
    }
    if (step != SQLITE_DONE) {
        error = db.message();
        return false;
    }
    return true;
}

bool HistoryStore::read(std::vector<HistoryEntry> &entries, const std::string &controllerId,
                        std::string &error) const
{
    entries.clear();
    HistoryQuery query;
    query.controllerId = controllerId;
    return forEach(query,
                   [&entries](const HistoryEntry &entry) {
                       entries.push_back(entry);
                       return true;
                   },
                   error);
}
