#include "history/HistoryStore.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

const char kCreate[] =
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

const char kInsert[] =
    "INSERT INTO history (time, program, action, controller_id, product, firmware_before,"
    " firmware_after, outcome, status, detail, silent_lines)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const char kSelect[] =
    "SELECT id, time, program, action, controller_id, product, firmware_before,"
    " firmware_after, outcome, status, detail, silent_lines FROM history"
    " WHERE ?1 = '' OR controller_id = ?1 ORDER BY id";

// Closes whatever sqlite3_open_v2 gave, a failed open's handle included.
class Database {
public:
    Database(const std::string &path, int flags)
    {
        result_ = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (result_ == SQLITE_OK)
            sqlite3_busy_timeout(db_, HistoryStore::kBusyWaitMs);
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
    bool exec(const char *sql) const
    {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3 *db_ = nullptr;
    int result_ = SQLITE_OK;
};

class Statement {
public:
    Statement(const Database &db, const char *sql)
    {
        ok_ = sqlite3_prepare_v2(db.handle(), sql, -1, &statement_, nullptr) == SQLITE_OK;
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
    std::string column(int index) const
    {
        const unsigned char *value = sqlite3_column_text(statement_, index);
        return value != nullptr ? reinterpret_cast<const char *>(value) : std::string();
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

} // namespace

bool HistoryStore::append(const HistoryEntry &entry, std::string &error) const
{
    if (!makeFolders(folderOf(path_), error))
        return false;
    Database db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db.opened()) {
        error = db.message();
        return false;
    }
    // IMMEDIATE takes the write lock at once, so a second writer waits on
    // the busy timeout here rather than failing at COMMIT.
    if (!db.exec("BEGIN IMMEDIATE") || !db.exec(kCreate) || !insert(db, entry)
        || !db.exec("COMMIT")) {
        error = db.message();
        db.exec("ROLLBACK");
        return false;
    }
    return true;
}

bool HistoryStore::read(std::vector<HistoryEntry> &entries, const std::string &controllerId,
                        std::string &error) const
{
    entries.clear();
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT)
        return true;
    // Read-write although only read: a program killed in the middle of an
    // entry leaves a journal behind, which the next reader has to roll back
    // before the file can be read at all.
    Database db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!db.opened()) {
        error = db.message();
        return false;
    }
    // A file made by sqlite but never written to has no table yet.
    {
        Statement exists(db,
                         "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'history'");
        if (!exists.ok()) {
            error = db.message();
            return false;
        }
        const int step = sqlite3_step(exists.get());
        if (step == SQLITE_DONE)
            return true;
        if (step != SQLITE_ROW) {
            error = db.message();
            return false;
        }
    }
    Statement statement(db, kSelect);
    if (!statement.ok()) {
        error = db.message();
        return false;
    }
    statement.text(1, controllerId);
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        sqlite3_stmt *s = statement.get();
        HistoryEntry entry;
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
        entries.push_back(std::move(entry));
    }
    if (step != SQLITE_DONE) {
        error = db.message();
        return false;
    }
    return true;
}
