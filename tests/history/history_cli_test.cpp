// The history as a line station meets it: ctrltool_cli_sim's broken-line
// test storing its entry into a file that is locked, damaged, full, of
// another version or nowhere to be made, each with what the run says and
// the status it ends with; and the history's options.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include <unistd.h>

namespace {

// A simulated controller of this test program's own: its lock is shared by
// nothing else on the machine.
const std::string kId = std::to_string(40000000 + ::getpid() % 10000000);

// status stays -1 unless the process ended by a normal exit, so a run killed by a signal never
// matches an expected 0 or 4.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets its own temporary folder holding a bench folder with the simulator's settings and
// a kvctrl.conf naming a relative history file, plus an empty config/ctrltool folder that
// XDG_CONFIG_HOME points at.
class HistoryCliTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Without the folder every later path would point outside a place the test owns, so SetUp
        // stops here.
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkpath("bench");
        QDir(dir_.path()).mkpath("config/ctrltool");
        // SIM_ID is kId, so every entry the simulator stores carries this process's controller ID,
        // which the row counts below select on.
        write("bench/ctrlsim.conf", "SIM_PRODUCT=KVM\nSIM_ID=" + kId + "\n");
        // A relative name, resolved beside this settings file (see the relative-file test), so
        // runs store into bench/history.sqlite, the path history() gives.
        write("bench/kvctrl.conf", "HISTORY_FILE=history.sqlite\n");
    }

    std::string path(const std::string &name) const
    {
        return QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
    }
    std::string history() const { return path("bench/history.sqlite"); }

    // Truncate drops earlier content, so writing "" leaves an empty settings file; the ASSERT
    // inside this void helper ends only the helper, not the calling test.
    void write(const std::string &name, const std::string &text) const
    {
        QFile file(QString::fromStdString(path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    // ctrltool_cli_sim ARGUMENTS in the bench folder, through `shell` (a
    // line run before it, e.g. a file size limit) when given.
    RunResult run(const QStringList &arguments, const QString &shell = {}) const
    {
        // The XDG folders are pointed into the temporary folder so the simulator's lock, settings
        // and state stay out of the account's own.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(path("config")));
        env.insert("XDG_STATE_HOME", QString::fromStdString(path("state")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(path("bench")));
        // With a shell line, sh runs it and then exec replaces sh with the simulator ($0 is
        // CTRLTOOL_CLI_SIM, "$@" the arguments), so limits and traps set there apply to the
        // simulator and the exit status is its own.
        if (shell.isEmpty())
            process.start(CTRLTOOL_CLI_SIM, arguments);
        else
            process.start("/bin/sh", QStringList{"-c", shell + "; exec \"$0\" \"$@\"", CTRLTOOL_CLI_SIM} + arguments);
        RunResult result;
        EXPECT_TRUE(process.waitForFinished(60000));
        // A run ended by a signal (for example SIGXFSZ if it were not ignored) leaves status at
        // -1.
        if (process.exitStatus() == QProcess::NormalExit)
            result.status = process.exitCode();
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    // Returns the first column of the first row as an int, or -1 when the file cannot be opened
    // read-only, the SQL fails, or it yields no row.
    int count(const std::string &sql) const
    {
        sqlite3 *db = nullptr;
        int value = -1;
        if (sqlite3_open_v2(history().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                value = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
        }
        // Outside the if, since sqlite3_open_v2 can hand back a handle even when it fails; closing
        // a null handle does nothing.
        sqlite3_close(db);
        return value;
    }

    // Removed with everything in it when the fixture is destroyed, history file and its .pending
    // included.
    QTemporaryDir dir_;
};

// ---- hostile states of the file ----------------------------------------------------------

struct HostileState {
    // Also the test's name, through the name generator of INSTANTIATE_TEST_SUITE_P and through
    // PrintTo.
    const char *name;
    // Puts the file in its state; what it returns is undone after the run.
    std::function<std::function<void()>(HistoryCliTest &)> prepare;
    // Empty runs the simulator directly.
    QString shell;
    // The exit status the run must end with.
    int status;
    const char *why;  // the file's trouble, as the message names it
    bool waits;       // the entry waits beside the file (else it is lost)
};

// Lets gtest show a failing parameter by its name instead of as raw bytes.
void PrintTo(const HostileState &c, std::ostream *os) { *os << c.name; }

class HostileHistory : public HistoryCliTest, public ::testing::WithParamInterface<HostileState> {};

// In every state the test's own output is unchanged; only the state that loses the entry ends with
// a status other than 0.
TEST_P(HostileHistory, TheTestKeepsItsStatusUnlessTheEntryIsLost)
{
    const HostileState &c = GetParam();
    // undo runs right after the run, before any expectation, so a held lock is released whatever
    // the outcome; failed EXPECTs do not return early.
    const std::function<void()> undo = c.prepare(*this);
    const RunResult result = run({"test-lines"}, c.shell);
    // States that need no undo return an empty std::function, which must not be called.
    if (undo)
        undo();
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "broken-line test: all lines respond\n");
    // In the lost case the file is the absolute /proc path that NowhereToBeMade writes into the
    // settings, so the message names it as given.
    const std::string file = c.waits ? history() : "/proc/self/history.sqlite";
    const std::string message =
        c.waits ? "ctrltool_cli_sim: history: " + file + ": " + c.why + "; the entry waits in " + file
                      + ".pending and goes in with the next one stored\n"
                : "ctrltool_cli_sim: history: " + file + ": " + c.why + "; the entry was not stored ("
                      + file + ".pending: No such file or directory)\n";
    EXPECT_EQ(result.err, message);
}

INSTANTIATE_TEST_SUITE_P(
    States, HostileHistory,
    ::testing::Values(
        HostileState{"Locked",
                     [](HistoryCliTest &t) -> std::function<void()> {
                         // Another program holds the file for longer than the wait.
                         auto *db = new sqlite3 *(nullptr);
                         // The handle is allocated on the heap so the returned lambda can still
                         // reach it after prepare returns; the open also creates the file.
                         sqlite3_open(t.history().c_str(), db);
                         // The exclusive transaction lasts until undo rolls it back, so the run
                         // finds the file locked for the whole of its wait.
                         sqlite3_exec(*db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
                         return [db] {
                             sqlite3_exec(*db, "ROLLBACK", nullptr, nullptr, nullptr);
                             sqlite3_close(*db);
                             delete db;
                         };
                     },
                     {}, 0, "database is locked", true},
        HostileState{"Damaged",
                     [](HistoryCliTest &t) -> std::function<void()> {
                         // 4096 bytes with no SQLite header, which sqlite reports as not a
                         // database.
                         t.write("bench/history.sqlite", std::string(4096, 'z'));
                         return {};
                     },
                     {}, 0, "file is not a database", true},
        HostileState{"OfANewerVersion",
                     [](HistoryCliTest &t) -> std::function<void()> {
                         sqlite3 *db = nullptr;
                         sqlite3_open(t.history().c_str(), &db);
                         // 9 is above the program's version of 2 named in the expected message.
                         sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
                         sqlite3_close(db);
                         return {};
                     },
                     {}, 0, "the file is of history version 9, newer than this program's 2", true},
        HostileState{"FullDisk",
                     [](HistoryCliTest &t) -> std::function<void()> {
                         // A file larger than the limit the run gets: its journal
                         // cannot be written, the short waiting line can.
                         sqlite3 *db = nullptr;
                         sqlite3_open(t.history().c_str(), &db);
                         // The 20000-byte blob alone passes the limit set by the shell line; with
                         // SIGXFSZ ignored, a write past the limit fails instead of killing the
                         // process, and sqlite reports that as a disk I/O error.
                         sqlite3_exec(db, "CREATE TABLE filler (x); INSERT INTO filler VALUES (zeroblob(20000))",
                                      nullptr, nullptr, nullptr);
                         sqlite3_close(db);
                         return {};
                     },
                     "ulimit -f 16; trap '' XFSZ", 0, "disk I/O error", true},
        HostileState{"NowhereToBeMade",
                     [](HistoryCliTest &t) -> std::function<void()> {
                         // Nothing can be made under /proc/self, neither the file nor its
                         // .pending, so the entry is lost and the run ends with 4.
                         t.write("bench/kvctrl.conf", "HISTORY_FILE=/proc/self/history.sqlite\n");
                         return {};
                     },
                     {}, 4, "unable to open database file", false}),
    [](const ::testing::TestParamInfo<HostileState> &info) { return info.param.name; });

// The first run meets a locked, unversioned file and leaves its entry waiting; the second stores
// it, brings the file to version 2 and adds its own entry.
TEST_F(HistoryCliTest, AWaitingEntryGoesInWithTheNextRunAndAnOldFileIsBroughtUpToDate)
{
    // The table as the first programs made it, without a version.
    sqlite3 *db = nullptr;
    // This open creates the file, so the first run finds a table already there rather than making
    // one.
    ASSERT_EQ(sqlite3_open(history().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE history (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                           " program TEXT NOT NULL, action TEXT NOT NULL, controller_id TEXT NOT NULL,"
                           " product TEXT NOT NULL, firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
                           " outcome TEXT NOT NULL, status INTEGER NOT NULL, detail INTEGER NOT NULL,"
                           " silent_lines TEXT NOT NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The old row's time lies before the --since bound used at the end, and it is the only row
    // with "1.4 -> 1.5".
    ASSERT_EQ(sqlite3_exec(db,
                           ("INSERT INTO history VALUES (1, 1700000000, 'ctrltool', 'update', '" + kId
                            + "', 'KVMR1', '1.4', '1.5', 'updated', 64, 0, '')")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Held through the whole first run, so its entry can only wait beside the file; the status is
    // still 0.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const RunResult locked = run({"test-lines"});
    // Released before the second run, which must find the file free.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(locked.status, 0) << locked.err;

    const RunResult next = run({"test-lines"});
    EXPECT_EQ(next.status, 0);
    // Nothing on stderr: neither the waiting entry nor the upgrade is reported.
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(count("PRAGMA user_version"), 2);
    // 3 rows: the old one, the entry that waited, and the second run's own.
    EXPECT_EQ(count("SELECT count(*) FROM history WHERE controller_id = '" + kId + "'"), 3);

    // With two rows allowed, the listing begins at row 2 and holds row 3, so row 1 is the one left
    // out.
    const RunResult listed = run({"history", "--json", "--limit", "2"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind("[\n{\"row\":2,", 0), 0u) << listed.out;
    EXPECT_NE(listed.out.find("\n{\"row\":3,"), std::string::npos) << listed.out;
    const RunResult since = run({"history", "--since", "2024-01-01"});
    // Two lines, the two entries of this test's runs; the old row is excluded by time, as the
    // missing firmware text confirms.
    EXPECT_EQ(std::count(since.out.begin(), since.out.end(), '\n'), 2) << since.out;
    EXPECT_EQ(since.out.find("1.4 -> 1.5"), std::string::npos) << since.out;
}

// ---- where the file is ------------------------------------------------------------------

TEST_F(HistoryCliTest, ARelativeHistoryFileBelongsToTheSettingsFileThatNamedIt)
{
    // Emptied so the only HISTORY_FILE is the one under XDG_CONFIG_HOME.
    write("bench/kvctrl.conf", "");
    write("config/ctrltool/kvctrl.conf", "HISTORY_FILE=station.sqlite\n");
    ASSERT_EQ(run({"test-lines"}).status, 0);
    // The relative name is taken from the folder of the settings file that named it, not from the
    // working folder bench.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path("config/ctrltool/station.sqlite"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("bench/station.sqlite"))));
}

// ---- the options ------------------------------------------------------------------------

TEST_F(HistoryCliTest, OptionsThatCannotBeUsedAreRefused)
{
    // Each case must end with status 2 and exactly one line on stderr; "2026-02-30" is refused
    // because that day does not exist in its month.
    const std::vector<std::pair<QStringList, std::string>> cases = {
        {{"history", "--limit", "0"}, "history: --limit '0' is not a number from 1 to 1000000000"},
        {{"history", "--limit", "-3"}, "history: --limit '-3' is not a number from 1 to 1000000000"},
        {{"history", "--since", "yesterday"},
         "history: --since 'yesterday' is not a UTC time such as 2026-12-17 or 2026-12-17T09:30:00Z"},
        {{"history", "--since", "2026-02-30"},
         "history: --since '2026-02-30' is not a UTC time such as 2026-12-17 or 2026-12-17T09:30:00Z"},
        {{"history", "--limit", "3", "--server"}, "history: --limit goes without --server"},
        {{"info", "--limit", "3"}, "info: unknown option '--limit'"},
    };
    for (const auto &[arguments, message] : cases) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.err, "ctrltool_cli_sim: " + message + "\n");
    }
}

} // namespace
