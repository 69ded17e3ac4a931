// The history file's schema, its waiting entries, its writers' lock, and
// its text as a JSON parser and a terminal take it.
#include "history/HistoryJson.h"
#include "history/HistoryPending.h"
#include "history/HistoryPlace.h"
#include "history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

#include <csignal>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only the fields a test needs are set; firmwareAfter, status, detail and silentLines keep their
// defaults.
HistoryEntry entryFor(const std::string &id, std::int64_t time = 1765850000)
{
    HistoryEntry e;
    e.time = time;
    e.program = "ctrltool_cli";
    e.action = "test-lines";
    e.controllerId = id;
    e.product = "KVMR1";
    e.firmwareBefore = "1.5";
    e.outcome = "passed";
    return e;
}

// A connection of its own, as another program's.
class OtherProgram {
public:
    // A connection separate from HistoryStore's, so its locks and transactions contend with the
    // store's as another process's would; a failed open is not checked, and exec then reports
    // false.
    explicit OtherProgram(const std::string &path)
    {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~OtherProgram() { sqlite3_close(db_); }
    bool exec(const std::string &sql)
    {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // -1 when the SQL fails or yields no row.
    int integer(const std::string &sql)
    {
        sqlite3_stmt *s = nullptr;
        int value = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        return value;
    }

private:
    sqlite3 *db_ = nullptr;
};

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // No file exists here until something opens it.
    std::string file() const { return QDir(dir_.path()).filePath("history.sqlite").toStdString(); }

    // A failed read is reported without stopping the test, and whatever was read is returned.
    std::vector<HistoryEntry> all() const
    {
        std::vector<HistoryEntry> entries;
        std::string error;
        EXPECT_TRUE(HistoryStore(file()).read(entries, "", error)) << error;
        return entries;
    }

    QTemporaryDir dir_;
};

// ---- the schema ---------------------------------------------------------------------

struct EarlierVersion {
    const char *name;
    const char *sql;      // makes the file as that version left it
    int rows;             // entries it holds
    std::int64_t newRow;  // the number the next entry gets
};

void PrintTo(const EarlierVersion &v, std::ostream *os) { *os << v.name; }

class Migration : public HistoryStoreTest, public ::testing::WithParamInterface<EarlierVersion> {};

// The earlier file is made and closed first, then a single append must both migrate it and store
// the new entry.
TEST_P(Migration, BringsAnEarlierFileUpToDateKeepingItsRows)
{
    {
        // Closed at the end of the block, so this connection holds no lock when the store opens
        // the file.
        OtherProgram earlier(file());
        ASSERT_TRUE(earlier.exec(GetParam().sql));
    }
    std::string error;
    // Below the current version before the append; equal to it afterwards.
    EXPECT_LT(HistoryStore(file()).schemaVersion(error), HistoryStore::kSchemaVersion);
    ASSERT_TRUE(HistoryStore(file()).append(entryFor("new"), error)) << error;

    EXPECT_EQ(HistoryStore(file()).schemaVersion(error), HistoryStore::kSchemaVersion);
    OtherProgram check(file());
    // Exactly two history_by_ indexes, also when the earlier file already had both: the upgrade
    // does not add copies.
    EXPECT_EQ(check.integer("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'history_by_%'"), 2);
    const std::vector<HistoryEntry> entries = all();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(GetParam().rows + 1));
    if (GetParam().rows > 0) {
        EXPECT_EQ(entries[0].controllerId, "old");
    }
    EXPECT_EQ(entries.back().controllerId, "new");
    // For VersionOne the ledger records rows up to 5 as acknowledged while only row 1 remains, so
    // the new row must be 6, not 2.
    EXPECT_EQ(entries.back().id, GetParam().newRow);
}

INSTANTIATE_TEST_SUITE_P(
    Schema, Migration,
    ::testing::Values(
        EarlierVersion{"EmptyFile", "PRAGMA user_version = 0", 0, 1},
        EarlierVersion{"VersionZero",
                       "CREATE TABLE history (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                       " program TEXT NOT NULL, action TEXT NOT NULL, controller_id TEXT NOT NULL,"
                       " product TEXT NOT NULL, firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
                       " outcome TEXT NOT NULL, status INTEGER NOT NULL, detail INTEGER NOT NULL,"
                       " silent_lines TEXT NOT NULL);"
                       "INSERT INTO history VALUES (1, 1700000000, 'ctrltool', 'update', 'old', 'KVBR2',"
                       " '1.5', '1.6', 'updated', 64, 0, '')",
                       1, 2},
        // Rows 2 to 5 went to the plant and were then deleted here: the next
        // row is numbered past them, not 2 again.
        EarlierVersion{"VersionOneWithDeletedAcknowledgedRows",
                       "CREATE TABLE history (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                       " program TEXT NOT NULL, action TEXT NOT NULL, controller_id TEXT NOT NULL,"
                       " product TEXT NOT NULL, firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
                       " outcome TEXT NOT NULL, status INTEGER NOT NULL, detail INTEGER NOT NULL,"
                       " silent_lines TEXT NOT NULL);"
                       "CREATE INDEX history_by_controller ON history (controller_id, id);"
                       "CREATE INDEX history_by_time ON history (time, id);"
                       "CREATE TABLE upload_ledger (station TEXT NOT NULL, acknowledged INTEGER NOT NULL);"
                       "INSERT INTO upload_ledger VALUES ('36fe9c1aeee2ae4d', 5);"
                       "INSERT INTO history VALUES (1, 1700000000, 'ctrltool', 'update', 'old', 'KVBR2',"
                       " '1.5', '1.6', 'updated', 64, 0, '');"
                       "PRAGMA user_version = 1",
                       1, 6}),
    [](const ::testing::TestParamInfo<EarlierVersion> &info) { return info.param.name; });

TEST_F(HistoryStoreTest, AFileOfALaterVersionIsReadButNotWritten)
{
    std::string error;
    ASSERT_TRUE(HistoryStore(file()).append(entryFor("a"), error)) << error;
    // The temporary connection is closed at the end of this statement.
    OtherProgram(file()).exec("PRAGMA user_version = 9");
    // The refusal leaves the one stored row readable.
    EXPECT_FALSE(HistoryStore(file()).append(entryFor("b"), error));
    EXPECT_EQ(error, "the file is of history version 9, newer than this program's 2");
    EXPECT_EQ(all().size(), 1u);
}

// ---- a second writer ------------------------------------------------------------------

TEST_F(HistoryStoreTest, AnEntryWaitsForAnotherProgramsWriteInsteadOfFailing)
{
    std::string error;
    ASSERT_TRUE(HistoryStore(file()).append(entryFor("first"), error)) << error;
    OtherProgram other(file());
    // BEGIN IMMEDIATE takes the write lock at once, and the uncommitted insert keeps it until
    // COMMIT.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(other.exec("INSERT INTO history (time, program, action, controller_id, product,"
                           " firmware_before, firmware_after, outcome, status, detail, silent_lines)"
                           " VALUES (1, 'other', 'update', 'other', '', '', '', '', 0, 0, '')"));
    // The other program's write ends 300 ms from now, well inside the wait.
    std::thread finish([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    // Returns only once the other program has committed, so its row is numbered 2 and "second" 3.
    const bool stored = HistoryStore(file()).append(entryFor("second"), error);
    // Joined before the checks; a std::thread destroyed while still joinable ends the program.
    finish.join();
    EXPECT_TRUE(stored) << error;
    const std::vector<HistoryEntry> entries = all();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].controllerId, "other");
    EXPECT_EQ(entries[2].controllerId, "second");
}

TEST_F(HistoryStoreTest, ANumberOnceGivenIsNotGivenAgainAfterItsRowIsDeleted)
{
    std::string error;
    for (const char *id : {"a", "b", "c"})
        ASSERT_TRUE(HistoryStore(file()).append(entryFor(id), error)) << error;
    // Rows 2 and 3 go, leaving only row 1.
    ASSERT_TRUE(OtherProgram(file()).exec("DELETE FROM history WHERE id >= 2"));
    ASSERT_TRUE(HistoryStore(file()).append(entryFor("d"), error)) << error;
    const std::vector<HistoryEntry> entries = all();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].controllerId, "d");
    // Row 4, past the deleted 3: numbers are never reused.
    EXPECT_EQ(entries[1].id, 4);
}

// ---- entries that wait beside the file -----------------------------------------------------

TEST_F(HistoryStoreTest, WaitingEntriesGoInWithTheNextOneInTheirOrder)
{
    std::string error;
    // A controller ID with a tab, a backslash and an "n" must come back unchanged, so the side
    // file's line form escapes them.
    ASSERT_TRUE(history_pending::queue(file(), entryFor("waited 1\t\\n"), error)) << error;
    ASSERT_TRUE(history_pending::queue(file(), entryFor("waited 2"), error)) << error;
    {
        // A program killed while queueing leaves half a line.
        QFile pending(QString::fromStdString(history_pending::pathFor(file())));
        ASSERT_TRUE(pending.open(QIODevice::Append));
        pending.write("1765850000\tctrltool_cli\ttest-li");
    }
    // The two whole waiting lines go in first, in their order, then the new entry; the half line
    // is dropped.
    ASSERT_TRUE(HistoryStore(file()).append(entryFor("now"), error)) << error;
    const std::vector<HistoryEntry> entries = all();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].controllerId, "waited 1\t\\n");
    EXPECT_EQ(entries[1].controllerId, "waited 2");
    EXPECT_EQ(entries[2].controllerId, "now");
    // The side file is emptied, not removed.
    EXPECT_EQ(QFile(QString::fromStdString(history_pending::pathFor(file()))).size(), 0);
    // Folded once: the next entry brings no copies.
    ASSERT_TRUE(HistoryStore(file()).append(entryFor("later"), error)) << error;
    // 4 rows: the three above and "later".
    EXPECT_EQ(all().size(), 4u);
}

// Lines of the side file that its writer never writes are passed over, not
// read as a number close to them.
TEST(PendingLines, OnlyWhatTheWriterWritesIsTaken)
{
    HistoryEntry e = entryFor("id\t\\");
    e.status = -7;
    e.detail = 2147483647;
    e.time = -1;
    // lineOf ends its line with a newline, which entryOf is given without.
    const std::string line = history_pending::lineOf(e);
    HistoryEntry read;
    ASSERT_TRUE(history_pending::entryOf(line.substr(0, line.size() - 1), read));
    EXPECT_EQ(history_pending::lineOf(read), line);

    const auto withStatus = [](const std::string &status) {
        // Eleven tab-separated fields, the status ninth; firmwareAfter and silentLines are empty.
        return "1765850000\tctrltool_cli\ttest-lines\tid\tKVMR1\t1.5\t\tpassed\t" + status + "\t0\t";
    };
    ASSERT_TRUE(history_pending::entryOf(withStatus("64"), read));
    EXPECT_EQ(read.status, 64);
    // Each is refused: spaces, a plus sign, a leading zero, -0, nothing, hex, a trailing CR, and
    // numbers outside the 32-bit int range (2147483648 is one past the largest, -2147483649 one
    // below the smallest).
    for (const std::string status : {" 5", "5 ", "+64", "064", "-0", "", "4294967297", "2147483648",
                                     "-2147483649", "99999999999999999999", "0x10", "5\r"}) {
        EXPECT_FALSE(history_pending::entryOf(withStatus(status), read)) << '"' << status << '"';
    }
    for (const std::string time : {"+1765850000", " 1765850000", "01765850000", "9223372036854775808"}) {
        // substr(10) drops the ten-digit time and keeps its tab, so each candidate stands in the
        // time field; 9223372036854775808 is one past the largest 64-bit value.
        EXPECT_FALSE(history_pending::entryOf(time + withStatus("0").substr(10), read)) << time;
    }
}

// A FIFO (or any file that is no regular one) in the side file's place
// would hold the history's write lock for ever; the entry goes in, and one
// that has to wait is refused with why.
TEST_F(HistoryStoreTest, AFifoBesideTheFileHoldsNothingUp)
{
    std::string error;
    ASSERT_TRUE(HistoryStore(file()).append(entryFor("before"), error)) << error;
    // The FIFO takes the exact path the side file would have.
    ASSERT_EQ(::mkfifo(history_pending::pathFor(file()).c_str(), 0600), 0);
    // In a child: a hang ends in the parent's verdict, not in the test's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string why;
        const bool stored = HistoryStore(file()).append(entryFor("after"), why);
        const bool queued = history_pending::queue(file(), entryFor("waiting"), why);
        // The queue must refuse with exactly this reason.
        const bool said = why == history_pending::pathFor(file()) + ": is not a regular file";
        ::_exit(stored && !queued && said ? 0 : 1);
    }
    int status = -1;
    // Polls up to 200 times 50 ms, ten seconds in all.
    for (int i = 0; i < 200 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A child reaped inside the loop makes this waitpid fail rather than return 0, so only a child
    // still running is killed.
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the history write hung on the FIFO";
    }
    // The child must have exited, not been killed, and with 0: stored, not queued, reason as
    // expected.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<HistoryEntry> entries = all();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].controllerId, "after");
}

// ---- a streaming reading -------------------------------------------------------------------

TEST_F(HistoryStoreTest, AReadingVisitsWhatItsQueryAsksForInRowOrder)
{
    std::string error;
    // Ten rows: row n has time 999 + n and is "odd" when n is even, so "odd" holds rows 2, 4, 6,
    // 8, 10.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(HistoryStore(file()).append(entryFor(i % 2 ? "odd" : "even", 1000 + i), error)) << error;
    struct Case {
        HistoryQuery query;
        std::vector<std::int64_t> rows;
    };
    // Time 1007 belongs to row 8, so that case gives 8 to 10; the fifth field true makes the limit
    // keep the last matches, so "even" rows 1, 3, 5, 7, 9 with limit 2 give 7 and 9; with afterRow
    // 3 and limit 2 the rows are 4 and 5.
    const std::vector<Case> cases = {
        {{"odd", 0, 0, 0, false}, {2, 4, 6, 8, 10}},
        {{"", 1007, 0, 0, false, true}, {8, 9, 10}},
        {{"", 0, 0, 0, false, true}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {{"", 0, 6, 0, false}, {7, 8, 9, 10}},
        {{"", 0, 3, 2, false}, {4, 5}},
        {{"even", 0, 0, 2, true}, {7, 9}},
        {{"", 1003, 0, 3, true, true}, {8, 9, 10}},
        {{"nobody", 0, 0, 0, false}, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::int64_t> rows;
        ASSERT_TRUE(HistoryStore(file()).forEach(c.query,
                                                 [&rows](const HistoryEntry &e) {
                                                     rows.push_back(e.id);
                                                     return true;
                                                 },
                                                 error))
            << error;
        EXPECT_EQ(rows, c.rows) << "id " << c.query.controllerId << " since " << c.query.since << " after "
                                << c.query.afterRow << " limit " << c.query.limit;
    }
}

// ---- text a controller told -----------------------------------------------------------

struct OddId {
    const char *name;
    std::string bytes;
    std::string decoded; // the ID's characters as a JSON parser gives them, as UTF-8
    std::string listed;  // as the listing shows it
};

void PrintTo(const OddId &c, std::ostream *os) { *os << c.name; }

class OddIdText : public ::testing::TestWithParam<OddId> {};

struct ParsedId {
    std::string decoded;  // the string's characters, as UTF-8
    std::string restored; // the bytes its documented escapes stand for
};

// The JSON through a parser that is not ours (strict UTF-8, strict JSON),
// and the string mapped back to bytes by the rule as the README gives it:
// \\ is a backslash, \xHH the byte HH, any other character its UTF-8.
ParsedId parsedId(const std::string &json)
{
    QProcess python;
    // The script prints the UTF-8 length of the decoded string, a newline, that string, then the
    // restored bytes, so the two parts split apart even if either holds a newline.
    python.start("python3", {"-c", "import json,sys\n"
                                   "text = sys.stdin.buffer.read().decode('utf-8', 'strict')\n"
                                   "s = json.loads(text)['id']\n"
                                   "out = bytearray(); i = 0\n"
                                   "while i < len(s):\n"
                                   "    if s[i] != '\\\\':\n"
                                   "        out += s[i].encode('utf-8'); i += 1\n"
                                   "    elif s[i + 1] == '\\\\':\n"
                                   "        out += b'\\\\'; i += 2\n"
                                   "    else:\n"
                                   "        assert s[i + 1] == 'x'; out.append(int(s[i + 2:i + 4], 16)); i += 4\n"
                                   "d = s.encode('utf-8')\n"
                                   "sys.stdout.buffer.write(str(len(d)).encode() + b'\\n' + d + bytes(out))\n"});
    // The failure comes back as decoded text, so the comparison fails with the reason shown.
    if (!python.waitForStarted())
        return {"python3 did not start", {}};
    python.write(QByteArray::fromStdString(json));
    python.closeWriteChannel();
    python.waitForFinished();
    // A nonzero exit means strict UTF-8 decoding, the JSON parse, or the escape assertion refused
    // the text.
    if (python.exitCode() != 0)
        return {"refused: " + python.readAllStandardError().toStdString(), {}};
    const std::string out = python.readAllStandardOutput().toStdString();
    const std::size_t newline = out.find('\n');
    const std::size_t length = std::stoul(out.substr(0, newline));
    return {out.substr(newline + 1, length), out.substr(newline + 1 + length)};
}

TEST_P(OddIdText, IsValidJsonThatMapsBackAndListsWithoutAControlByte)
{
    HistoryEntry e = entryFor(GetParam().bytes);
    // Any id; the JSON object needs one to hold.
    e.id = 7;
    const std::string json = historyJsonObject(e);
    const ParsedId parsed = parsedId(json);
    EXPECT_EQ(parsed.decoded, GetParam().decoded);
    EXPECT_EQ(parsed.restored, GetParam().bytes);
    // Taken raw, they would end the line of a script that embeds the JSON.
    EXPECT_EQ(json.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(json.find("\xE2\x80\xA9"), std::string::npos);
    const std::string line = historyLine(e);
    // The listed form must stand between the id label and the product, each set off by two spaces.
    EXPECT_NE(line.find("  id " + GetParam().listed + "  KVMR1"), std::string::npos) << line;
    // Stops before the line's last byte, which also keeps line[i + 1] in range.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "byte " << i << " of " << line;
        // 0xC2 followed by a byte up to 0x9F is how UTF-8 writes a C1 control.
        EXPECT_FALSE(byte == 0xC2 && static_cast<unsigned char>(line[i + 1]) <= 0x9F) << "a C1 control";
    }
}

INSTANTIATE_TEST_SUITE_P(
    History, OddIdText,
    ::testing::Values(
        OddId{"FromTheField", "\x22\x5C\x1B\xFF\xC3\x28\x9B", "\"\\\\\x1B\\xFF\\xC3(\\x9B",
              "\"\\\\\\x1B\\xFF\\xC3(\\x9B"},
        OddId{"Backslash", "a\\b", "a\\\\b", "a\\\\b"},
        // The text of an escape is not the byte it names.
        OddId{"EscapeText", "\\xE9", "\\\\xE9", "\\\\xE9"},
        OddId{"Quote", "a\"b", "a\"b", "a\"b"},
        OddId{"Utf8", "KV\xC3\xA9\xE2\x82\xAC", "KV\xC3\xA9\xE2\x82\xAC", "KV\xC3\xA9\xE2\x82\xAC"},
        OddId{"LoneE9", "KV\xE9", "KV\\xE9", "KV\\xE9"},
        OddId{"C1AsUtf8", "a\xC2\x85" "b", "a\xC2\x85" "b", "a\\xC2\\x85b"},
        OddId{"Lone85", "a\x85" "b", "a\\x85b", "a\\x85b"},
        OddId{"LineSeparator", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b"},
        OddId{"ParagraphSeparator", "a\xE2\x80\xA9", "a\xE2\x80\xA9", "a\xE2\x80\xA9"},
        OddId{"NulAndDel", std::string("a\0b\x7F", 4), std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        OddId{"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
        OddId{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        OddId{"TruncatedUtf8", "\xE2\x82", "\\xE2\\x82", "\\xE2\\x82"},
        OddId{"SixtyThreeHighBytes", std::string(63, '\xFE'),
              [] {
                  // 63 bytes, each shown as a four-character escape, 252 characters in all.
                  std::string s;
                  for (int i = 0; i < 63; ++i)
                      s += "\\xFE";
                  return s;
              }(),
              [] {
                  std::string s;
                  for (int i = 0; i < 63; ++i)
                      s += "\\xFE";
                  return s;
              }()}),
    [](const ::testing::TestParamInfo<OddId> &info) { return info.param.name; });

// Times as ISO 8601 whatever the file holds: a hand-edited row cannot print
// a date that reads as another one.
TEST(HistoryTimes, AreIsoEvenOutsideTheYearsOfFourDigits)
{
    // Years outside 0000 to 9999 get a sign and at least five digits, and both 64-bit limits still
    // print a date.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {1797499800, "2026-12-17T09:30:00Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
        {-62167219201, "-00001-12-31T23:59:59Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, "+10000-01-01T00:00:00Z"},
        {std::numeric_limits<std::int64_t>::max(), "+292277026596-12-04T15:30:07Z"},
        {std::numeric_limits<std::int64_t>::min(), "-292277022657-01-27T08:29:52Z"},
    };
    for (const auto &[seconds, shown] : cases) {
        HistoryEntry e = entryFor("a", seconds);
        // The line begins with the time followed by two spaces.
        EXPECT_EQ(historyLine(e).substr(0, shown.size() + 2), shown + "  ") << seconds;
        EXPECT_NE(historyJsonObject(e).find("\"time\":\"" + shown + "\""), std::string::npos) << seconds;
    }
}

// ---- where the file is ----------------------------------------------------------------------

TEST(HistoryPlace, WithoutHomeOrStateFolderItIsTheAccountsHomeNotTheWorkingDirectory)
{
    const char *home = std::getenv("HOME");
    // Saved so HOME can be restored right after the call, before any assertion can end the test.
    const std::string savedHome = home ? home : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_STATE_HOME");
    // Neither HOME nor XDG_STATE_HOME is set during this call.
    const std::string path = historyPath();
    if (!savedHome.empty())
        ::setenv("HOME", savedHome.c_str(), 1);
    // The home folder as the account database gives it, which the path must start from.
    const passwd *account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(path, std::string(account->pw_dir) + "/.local/state/ctrltool/history.sqlite");
}

} // namespace
