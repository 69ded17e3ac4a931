// The station's history against a real PostgreSQL server: pushes that are
// cut in every way a plant's network cuts them, then run again, must leave
// the server holding exactly the station's rows, once each.
#include "cli/CliRequest.h"
#include "cli/CliRun.h"
#include "cli/ExitStatus.h"
#include "history/HistoryEntry.h"
#include "history/HistoryStore.h"
#include "history/PlantConnection.h"
#include "history/PlantServer.h"
#include "history/PlantUpload.h"
#include "history/SinceTime.h"
#include "history/StationLedger.h"
#include "tests/plant/ThrowawayPostgres.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One server for the whole program: a cluster takes seconds to make.
class PlantEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        available = server.start(why);
        std::string error;
        // A station's role, as the administrator would make it.
        if (available && !server.sql("postgres", "CREATE ROLE line3 LOGIN PASSWORD 'right'",
                                     error)) {
            available = false;
            why = error;
        }
    }

    // Stopped here rather than when the program's statics go: a server left
    // behind would outlive the test run.
    void TearDown() override
    {
        if (available)
            server.kill();
    }

    ThrowawayPostgres server;
    bool available = false;
    std::string why;
};
PlantEnvironment *const plant = static_cast<PlantEnvironment *>(
    ::testing::AddGlobalTestEnvironment(new PlantEnvironment));

HistoryEntry entry(int n)
{
    HistoryEntry e;
    e.time = 1767225600 + n;
    e.program = n % 2 ? "ctrltool" : "ctrltool_cli";
    e.action = n % 3 ? "update" : "test-lines";
    e.controllerId = std::to_string(12345600 + n % 7);
    e.product = "KVBR2";
    e.firmwareBefore = "1.5";
    e.firmwareAfter = n % 3 ? "1.6" : "";
    e.outcome = n % 3 ? "updated" : "lines silent";
    e.status = n % 3 ? 64 : 1;
    e.detail = n % 5;
    // What the array form must carry through untouched: its own quotes,
    // separators and escapes, and text beyond ASCII.
    e.silentLines = n % 3 ? "" : "TX 7, RX \"3\" \\ {a,b} 'x' \xc3\xa9";
    return e;
}

using Row = std::tuple<std::int64_t, std::int64_t, std::string, std::string, std::string,
                       std::string, std::string, std::string, std::string, int, int,
                       std::string>;

Row rowOf(const HistoryEntry &e)
{
    return Row(e.id, e.time, e.program, e.action, e.controllerId, e.product, e.firmwareBefore,
               e.firmwareAfter, e.outcome, e.status, e.detail, e.silentLines);
}

void writePassFile(const std::string &path, const std::string &password)
{
    std::ofstream(path) << "127.0.0.1:*:*:line3:" << password << "\n";
    QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner);
    ::setenv("PGPASSFILE", path.c_str(), 1);
}

class PlantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!plant->available)
            GTEST_SKIP() << plant->why;
        ASSERT_TRUE(folder_.isValid());
        database_ = server().newDatabase();
        ASSERT_FALSE(database_.empty());
    }

    void TearDown() override { ::unsetenv("PGPASSFILE"); }

    static ThrowawayPostgres &server() { return plant->server; }
    std::string owner() const { return server().socketConnection(database_); }
    std::string historyFile(const std::string &station = "a") const
    {
        return folder_.path().toStdString() + "/" + station + "/history.sqlite";
    }

    // The store makes the file and its table; the rest go in one
    // transaction, since a synced transaction a row would be most of a
    // test's time.
    static void appendRows(const std::string &file, int count, int first = 0)
    {
        std::string error;
        ASSERT_TRUE(HistoryStore(file).append(entry(first), error)) << error;
        insertRows(file, first + 1, first + count);
    }

    // Rows n for from <= n < to, straight into the table as it is.
    static void insertRows(const std::string &file, int from, int to)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO history (time, program, action, controller_id, product,"
                           " firmware_before, firmware_after, outcome, status, detail,"
                           " silent_lines) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        for (int n = from; n < to; ++n) {
            const HistoryEntry e = entry(n);
            sqlite3_bind_int64(insert, 1, e.time);
            int i = 2;
            for (const std::string *text : {&e.program, &e.action, &e.controllerId, &e.product,
                                            &e.firmwareBefore, &e.firmwareAfter, &e.outcome})
                sqlite3_bind_text(insert, i++, text->c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 9, e.status);
            sqlite3_bind_int(insert, 10, e.detail);
            sqlite3_bind_text(insert, 11, e.silentLines.c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    static void sqliteExec(const std::string &file, const std::string &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        char *message = nullptr;
        const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(result, SQLITE_OK) << (message != nullptr ? message : "") << " in " << sql;
        sqlite3_free(message);
        sqlite3_close(db);
    }

    static std::vector<Row> localRows(const std::string &file)
    {
        std::vector<HistoryEntry> entries;
        std::string error;
        EXPECT_TRUE(HistoryStore(file).read(entries, "", error)) << error;
        std::vector<Row> rows;
        for (const HistoryEntry &e : entries)
            rows.push_back(rowOf(e));
        return rows;
    }

    // The server's rows of `station`, in their station's order.
    std::vector<Row> serverRows(const std::string &station) const
    {
        PlantServer server;
        std::string error;
        EXPECT_TRUE(server.connect(owner(), error)) << error;
        PlantQuery query;
        query.station = station;
        std::vector<Row> rows;
        EXPECT_TRUE(server.query(query, [&](const PlantRow &r) { rows.push_back(rowOf(r.entry)); },
                                 error))
            << error;
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The file's station ID, made as a push would make it; none without a
    // history file.
    static std::string station(const std::string &file)
    {
        StationLedger ledger(file);
        if (!ledger.exists())
            return {};
        std::string error;
        EXPECT_TRUE(ledger.open(error)) << error;
        return ledger.station();
    }

    struct Push {
        bool ok = false;
        bool serverFailed = false;
        PushResult result;
        std::string error;
    };
    static Push push(const std::string &file, const std::string &conninfo, int batchRows = 10,
                     std::function<void()> beforeCommit = {})
    {
        PushOptions options;
        options.batchRows = batchRows;
        options.beforeCommit = std::move(beforeCommit);
        return push(file, conninfo, options);
    }
    static Push push(const std::string &file, const std::string &conninfo,
                     const PushOptions &options)
    {
        Push p;
        p.ok = pushHistory(file, conninfo, options, p.result, p.serverFailed, p.error);
        return p;
    }

    // The station's role as docs/history.md has the administrator make it.
    void grantStation() const
    {
        std::string error;
        ASSERT_TRUE(server().sql(database_,
                                 "GRANT CONNECT ON DATABASE " + database_ + " TO line3;"
                                 "GRANT USAGE ON SCHEMA public TO line3;"
                                 "GRANT SELECT ON schema_version TO line3;"
                                 "GRANT SELECT, INSERT ON history TO line3;",
                                 error))
            << error;
    }

    QTemporaryDir folder_;
    std::string database_;
};

TEST_F(PlantTest, FirstPushCreatesTheSchemaAndNoLaterPushDoublesARow)
{
    const std::string file = historyFile();
    appendRows(file, 25);
    const Push first = push(file, owner());
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.result.sent, 25);
    EXPECT_EQ(first.result.added, 25);
    EXPECT_EQ(first.result.acknowledged, 25);
    EXPECT_EQ(serverRows(station(file)), localRows(file));
    std::string error;
    EXPECT_TRUE(server().sql(database_, "DO $$ BEGIN IF (SELECT max(version) FROM schema_version)"
                                        " <> " + std::to_string(PlantServer::kSchemaVersion)
                                        + " THEN RAISE 'wrong version'; END IF; END $$",
                             error))
        << error;

    const Push second = push(file, owner());
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.result.sent, 0);

    appendRows(file, 3, 25);
    const Push more = push(file, owner());
    EXPECT_EQ(more.result.sent, 3);
    EXPECT_EQ(more.result.acknowledged, 28);

    // An acknowledgement lost after the server's commit (a station that died
    // in between) makes the next push send again: the server keeps one copy.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE upload_ledger SET acknowledged = 0", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const Push resent = push(file, owner());
    ASSERT_TRUE(resent.ok) << resent.error;
    EXPECT_EQ(resent.result.sent, 28);
    EXPECT_EQ(resent.result.added, 0);
    EXPECT_EQ(serverRows(station(file)), localRows(file));
}

TEST_F(PlantTest, AStationKeepsItsIdAndWithoutAHistoryFileOnlyTheTablesAreMade)
{
    const std::string file = historyFile();
    const Push none = push(file, owner());
    EXPECT_TRUE(none.ok) << none.error;
    EXPECT_EQ(none.result.sent, 0);
    EXPECT_EQ(station(file), "");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    // The administrator's push, from where no history is kept, makes the
    // tables the stations' roles will insert into.
    std::string error;
    EXPECT_TRUE(server().sql(database_, "SELECT * FROM history", error)) << error;

    appendRows(file, 3);
    const std::string id = station(file);
    EXPECT_EQ(id.size(), 16u) << id;
    ASSERT_TRUE(push(file, owner()).ok);
    EXPECT_EQ(station(file), id);
    appendRows(historyFile("b"), 1);
    EXPECT_NE(station(historyFile("b")), id);
}

TEST_F(PlantTest, AStationsRoleInsertsAndReadsAndNothingElse)
{
    const std::string file = historyFile();
    appendRows(file, 4);
    writePassFile(folder_.path().toStdString() + "/pgpass", "right");
    const std::string station = server().tcpConnection(database_, "line3");
    std::string error;
    ASSERT_TRUE(server().sql(database_, "GRANT CONNECT ON DATABASE " + database_ + " TO line3",
                             error));

    // An empty database: the tables are the owner's to make.
    const Push refused = push(file, station);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("could not be made"), std::string::npos) << refused.error;

    PlantServer asOwner;
    ASSERT_TRUE(asOwner.connect(owner(), error) && asOwner.prepareSchema(error)) << error;
    grantStation();
    const Push pushed = push(file, station);
    ASSERT_TRUE(pushed.ok) << pushed.error;
    EXPECT_EQ(serverRows(PlantTest::station(file)), localRows(file));

    PGconn *asStation = PQconnectdb(station.c_str());
    ASSERT_EQ(PQstatus(asStation), CONNECTION_OK) << PQerrorMessage(asStation);
    for (const char *sql : {"DELETE FROM history", "UPDATE history SET outcome = 'updated'",
                            "DROP TABLE history"}) {
        PGresult *result = PQexec(asStation, sql);
        EXPECT_EQ(PQresultStatus(result), PGRES_FATAL_ERROR) << sql;
        PQclear(result);
    }
    PQfinish(asStation);
    EXPECT_EQ(serverRows(PlantTest::station(file)), localRows(file));
}

// A port that accepts connections (the kernel does it) and never answers.
class SilentServer {
public:
    ~SilentServer()
    {
        if (socket_ >= 0)
            ::close(socket_);
    }
    bool listen()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        return socket_ >= 0
               && ::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
               && ::listen(socket_, 4) == 0
               && ::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) == 0
               && (port_ = ntohs(address.sin_port)) != 0;
    }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

enum class Cut { ServerKilledMidBatch, ConnectionRefused, ServerSilent, BadPassword, TlsRefused };

struct Interruption {
    const char *name;
    Cut cut;
    const char *errorMentions;
};

class PlantInterruption : public PlantTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(PlantInterruption, ThenAFullPushGivesExactlyTheLocalRows)
{
    const std::string file = historyFile();
    appendRows(file, 35);
    const std::string passFile = folder_.path().toStdString() + "/pgpass";
    std::string conninfo = server().tcpConnection(database_, "postgres");
    std::function<void()> beforeCommit;
    int batches = 0;
    SilentServer silent;
    switch (GetParam().cut) {
    case Cut::ServerKilledMidBatch:
        // The second batch is on the server, its transaction still open.
        beforeCommit = [&] {
            if (++batches == 2) {
                ASSERT_TRUE(server().kill());
            }
        };
        break;
    case Cut::ConnectionRefused:
        ASSERT_TRUE(server().kill());
        break;
    case Cut::ServerSilent:
        // Takes the connection and never says a word: the push's own
        // connect timeout ends it.
        ASSERT_TRUE(silent.listen());
        conninfo = "host=127.0.0.1 port=" + std::to_string(silent.port()) + " user=postgres";
        break;
    case Cut::BadPassword: {
        // The station's role as docs/history.md has the administrator make it:
        // the tables come from an owner's push, the role may insert and
        // select and nothing else.
        PlantServer asOwner;
        std::string error;
        ASSERT_TRUE(asOwner.connect(owner(), error) && asOwner.prepareSchema(error)) << error;
        grantStation();
        writePassFile(passFile, "wrong");
        conninfo = server().tcpConnection(database_, "line3");
        break;
    }
    case Cut::TlsRefused:
        conninfo += "?sslmode=require";
        break;
    }

    const Push cut = push(file, conninfo, 10, beforeCommit);
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.serverFailed);
    EXPECT_NE(cut.error.find(GetParam().errorMentions), std::string::npos) << cut.error;
    EXPECT_EQ(cut.error.find('\n'), std::string::npos) << cut.error;
    // Only the batches the server committed are acknowledged.
    EXPECT_EQ(cut.result.acknowledged,
              GetParam().cut == Cut::ServerKilledMidBatch ? 10 : 0);

    switch (GetParam().cut) {
    case Cut::ServerKilledMidBatch:
    case Cut::ConnectionRefused:
        ASSERT_TRUE(server().restart());
        break;
    case Cut::ServerSilent:
        conninfo = server().tcpConnection(database_, "postgres");
        break;
    case Cut::BadPassword:
        writePassFile(passFile, "right");
        break;
    case Cut::TlsRefused:
        conninfo = server().tcpConnection(database_, "postgres");
        break;
    }
    const Push full = push(file, conninfo, 10);
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.result.acknowledged, 35);
    EXPECT_EQ(serverRows(station(file)), localRows(file));
}

INSTANTIATE_TEST_SUITE_P(
    Plant, PlantInterruption,
    ::testing::Values(
        Interruption{"ServerKilledMidBatch", Cut::ServerKilledMidBatch, "terminat"},
        Interruption{"ConnectionRefused", Cut::ConnectionRefused, "Connection refused"},
        Interruption{"ServerSilent", Cut::ServerSilent, "timeout expired"},
        Interruption{"BadPassword", Cut::BadPassword, "password authentication failed"},
        Interruption{"TlsRefused", Cut::TlsRefused, "does not support SSL"}),
    [](const ::testing::TestParamInfo<Interruption> &info) { return info.param.name; });

// Another history under a station's ID (a copied file, numbers given again
// after rows were deleted) must never be passed over as already sent: the
// push refuses, and a new station ID sends every row of it.
enum class Clash { CopiedFile, NumbersGivenAgain, TailDeleted };

struct ClashCase {
    const char *name;
    Clash clash;
    std::int64_t conflictingRow;
};

class PlantClash : public PlantTest, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(PlantClash, IsRefusedUntilTheFileHasAStationOfItsOwn)
{
    const std::string original = historyFile("a"), other = historyFile("b");
    appendRows(original, 5);
    ASSERT_TRUE(push(original, owner()).ok);
    std::string changed = original;
    switch (GetParam().clash) {
    case Clash::CopiedFile:
        // Both run three tests after the copy; the original pushes first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(other)).path()));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(original), QString::fromStdString(other)));
        appendRows(original, 3, 100);
        appendRows(other, 3, 200);
        ASSERT_TRUE(push(original, owner()).ok);
        changed = other;
        break;
    case Clash::NumbersGivenAgain:
        // Rows 4 and 5 deleted, three new ones numbered 4 to 6.
        sqliteExec(original, "DELETE FROM history WHERE id > 3");
        insertRows(original, 300, 303);
        sqliteExec(original, "UPDATE history SET id = id - (SELECT min(id) FROM history"
                             " WHERE id > 3) + 4 WHERE id > 3");
        break;
    case Clash::TailDeleted:
        sqliteExec(original, "DELETE FROM history WHERE id > 3");
        break;
    }
    const std::vector<Row> before = serverRows(station(original));

    const Push refused = push(changed, owner());
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.serverFailed);
    EXPECT_EQ(refused.result.conflictingRow, GetParam().conflictingRow);
    EXPECT_EQ(serverRows(station(original)), before);
    // Said every time, not once.
    EXPECT_EQ(push(changed, owner()).result.conflictingRow, GetParam().conflictingRow);

    std::string id, error;
    ASSERT_TRUE(giveNewStation(changed, id, error)) << error;
    EXPECT_EQ(station(changed), id);
    const Push sent = push(changed, owner());
    ASSERT_TRUE(sent.ok) << sent.error;
    EXPECT_EQ(serverRows(id), localRows(changed));
    if (GetParam().clash == Clash::CopiedFile) {
        EXPECT_EQ(serverRows(station(original)), localRows(original));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plant, PlantClash,
    ::testing::Values(ClashCase{"CopiedFile", Clash::CopiedFile, 6},
                      ClashCase{"NumbersGivenAgain", Clash::NumbersGivenAgain, 5},
                      ClashCase{"TailDeleted", Clash::TailDeleted, 5}),
    [](const ::testing::TestParamInfo<ClashCase> &info) { return info.param.name; });

TEST_F(PlantTest, APushThatCannotMoveTheAcknowledgedRowStops)
{
    const std::string file = historyFile();
    appendRows(file, 35);
    station(file);
    // The file's acknowledgement never sticks: a push that went on from
    // what it meant to write would claim rows the file does not know sent,
    // and one that went on from the file would send the first batch for ever.
    sqliteExec(file, "CREATE TRIGGER stuck AFTER UPDATE ON upload_ledger"
                     " BEGIN UPDATE upload_ledger SET acknowledged = 0; END");
    const Push stuck = push(file, owner());
    EXPECT_FALSE(stuck.ok);
    EXPECT_FALSE(stuck.serverFailed);
    EXPECT_NE(stuck.error.find("made no progress"), std::string::npos) << stuck.error;
    EXPECT_EQ(stuck.result.sent, 10);
}

// A session that holds the plant's table, or a backend that stopped
// answering: the push's wait is bounded, and a stop ends it at once.
class PlantStall : public PlantTest {
protected:
    void TearDown() override
    {
        if (stoppedBackend_ > 0)
            ::kill(stoppedBackend_, SIGCONT);
        if (locker_ != nullptr)
            PQfinish(locker_);
        PlantTest::TearDown();
    }

    void holdTheTable()
    {
        locker_ = PQconnectdb(owner().c_str());
        ASSERT_EQ(PQstatus(locker_), CONNECTION_OK);
        PQclear(PQexec(locker_, "BEGIN; LOCK TABLE history IN ACCESS EXCLUSIVE MODE"));
    }

    // Our push's own backend, found by the name it connects with.
    void stopThePushsBackend()
    {
        PGconn *look = PQconnectdb(owner().c_str());
        PGresult *result = PQexec(look, ("SELECT pid FROM pg_stat_activity WHERE application_name"
                                         " = 'ctrltool_cli' AND datname = '" + database_ + "'")
                                            .c_str());
        ASSERT_EQ(PQntuples(result), 1);
        stoppedBackend_ = std::atoi(PQgetvalue(result, 0, 0));
        PQclear(result);
        PQfinish(look);
        ASSERT_EQ(::kill(stoppedBackend_, SIGSTOP), 0);
    }

    PGconn *locker_ = nullptr;
    pid_t stoppedBackend_ = 0;
};

TEST_F(PlantStall, AWaitOnTheServerIsBoundedAndAStopEndsItAtOnce)
{
    const std::string file = historyFile();
    appendRows(file, 5);
    ASSERT_TRUE(push(file, owner()).ok);
    appendRows(file, 5, 5);
    struct Case {
        const char *name;
        bool lock;        // else the backend is stopped before its commit
        bool stopAsked;   // else the wait's own limit ends it
        const char *errorMentions;
    };
    for (const Case &c : {Case{"lock, stop", true, true, "stopped"},
                          Case{"lock, limit", true, false, "lock timeout"},
                          Case{"stopped backend, stop", false, true, "stopped"},
                          Case{"stopped backend, limit", false, false, "did not answer"}}) {
        SCOPED_TRACE(c.name);
        if (c.lock)
            holdTheTable();
        const auto start = std::chrono::steady_clock::now();
        PushOptions options;
        options.serverWaitSeconds = 1;
        if (!c.lock)
            options.beforeCommit = [this] { stopThePushsBackend(); };
        if (c.stopAsked) {
            options.serverWaitSeconds = 600;
            options.stopRequested = [start] {
                return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
            };
        }
        const Push stalled = push(file, owner(), options);
        // Far inside the limits that would have ended it otherwise (600 s,
        // or the server's 1 s and our own 5 s after it).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.stopAsked ? 5 : 20));
        EXPECT_FALSE(stalled.ok);
        EXPECT_EQ(stalled.result.stopped, c.stopAsked);
        EXPECT_EQ(stalled.serverFailed, !c.stopAsked);
        EXPECT_NE(stalled.error.find(c.errorMentions), std::string::npos) << stalled.error;
        EXPECT_EQ(stalled.result.acknowledged, 5);
        if (stoppedBackend_ > 0)
            ::kill(std::exchange(stoppedBackend_, 0), SIGCONT);
        if (locker_ != nullptr)
            PQfinish(std::exchange(locker_, nullptr));
    }
    const Push full = push(file, owner());
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(serverRows(station(file)), localRows(file));
}

TEST_F(PlantTest, RowsStoredBeforeTheTextFormReadAsTheyAreAndAreNoClash)
{
    // entry(0) and entry(3) carry backslashes, which rows stored by a
    // station not yet updated hold as they are.
    const std::string file = historyFile();
    appendRows(file, 6);
    ASSERT_TRUE(push(file, owner()).ok);
    std::string error;
    // The tables as a station before the text form left them (version 1).
    ASSERT_TRUE(server().sql(database_, "UPDATE history SET silent_lines ="
                                        " replace(silent_lines, '\\\\', '\\');"
                                        " ALTER TABLE history DROP COLUMN encoded;"
                                        " UPDATE schema_version SET version = 1",
                             error))
        << error;
    EXPECT_EQ(serverRows(station(file)), localRows(file));
    // Sent again (an acknowledgement lost) after the owner's push brought
    // the tables up: the same rows, not another history.
    sqliteExec(file, "UPDATE upload_ledger SET acknowledged = 0");
    const Push again = push(file, owner());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.result.added, 0);
    EXPECT_EQ(again.result.conflictingRow, 0);
    EXPECT_EQ(serverRows(station(file)), localRows(file));
}

TEST_F(PlantTest, TwoStationsPushingAtOnceBothLandWhole)
{
    // All find an empty database: all try to make the tables. Station a
    // pushes twice at once as well (its timer and its administrator): both
    // take the same rows for new, and one of them finds the other's.
    const std::string a = historyFile("a"), b = historyFile("b");
    appendRows(a, 120);
    appendRows(b, 120, 1000);
    Push fromA, againFromA, fromB;
    std::thread first([&] { fromA = push(a, owner(), 15); });
    std::thread second([&] { fromB = push(b, owner(), 15); });
    std::thread third([&] { againFromA = push(a, owner(), 15); });
    first.join();
    second.join();
    third.join();
    ASSERT_TRUE(fromA.ok) << fromA.error;
    ASSERT_TRUE(againFromA.ok) << againFromA.error;
    ASSERT_TRUE(fromB.ok) << fromB.error;
    EXPECT_EQ(serverRows(station(a)), localRows(a));
    EXPECT_EQ(serverRows(station(b)), localRows(b));
    // The same row numbers at both stations: two rows each on the server.
    EXPECT_EQ(fromA.result.added + againFromA.result.added + fromB.result.added, 240);
}

TEST_F(PlantTest, APushAfterTheLocalFileWasMigratedSendsTheRestOnly)
{
    // A file from before the schema was versioned (version 0: the table
    // without its indexes), pushed as it is.
    const std::string file = historyFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(file)).path()));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char *message = nullptr;
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE history (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                           " program TEXT NOT NULL, action TEXT NOT NULL, controller_id TEXT NOT NULL,"
                           " product TEXT NOT NULL, firmware_before TEXT NOT NULL,"
                           " firmware_after TEXT NOT NULL, outcome TEXT NOT NULL, status INTEGER NOT NULL,"
                           " detail INTEGER NOT NULL, silent_lines TEXT NOT NULL)",
                           nullptr, nullptr, &message),
              SQLITE_OK)
        << message;
    sqlite3_close(db);
    insertRows(file, 0, 12);
    ASSERT_TRUE(push(file, owner()).ok);

    // The store's next entry brings the file up to date, row numbers kept.
    appendRows(file, 5, 12);
    std::string error;
    EXPECT_EQ(HistoryStore(file).schemaVersion(error), HistoryStore::kSchemaVersion) << error;
    const Push after = push(file, owner());
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.result.sent, 5);
    EXPECT_EQ(after.result.added, 5);
    EXPECT_EQ(serverRows(station(file)), localRows(file));
}

// The command as a station's timer and its administrator run it.
class PlantCommand : public PlantTest {
protected:
    void SetUp() override
    {
        PlantTest::SetUp();
        if (IsSkipped())
            return;
        ::setenv("XDG_STATE_HOME", folder_.path().toUtf8().constData(), 1);
        ::setenv("HISTORY_SERVER", server().tcpConnection(database_, "postgres").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("HISTORY_SERVER");
        PlantTest::TearDown();
    }

    std::string localFile() const
    {
        return folder_.path().toStdString() + "/ctrltool/history.sqlite";
    }

    struct Run {
        int status = -1;
        std::string out, err;
    };
    static Run run(const std::vector<std::string> &words)
    {
        std::ostringstream out, err;
        const CliContext context{out, err, "ctrltool_cli", {}, std::string()};
        Run r;
        r.status = runCli(words, context);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
};

TEST_F(PlantCommand, AStoppedServerIsOneLineAndStatusFourAndTheNextPushSendsTheRows)
{
    appendRows(localFile(), 4);
    ASSERT_TRUE(server().kill());
    const Run refused = run({"history", "push"});
    ASSERT_TRUE(server().restart());
    EXPECT_EQ(refused.status, ExitFailed);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("the rows stay for the next push"), std::string::npos);

    const Run plan = run({"history", "push", "--dry-run"});
    EXPECT_EQ(plan.status, ExitSuccess) << plan.err;
    EXPECT_NE(plan.out.find("station: " + station(localFile()) + "\n"), std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("rows to send: 4\n"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("port="), std::string::npos) << plan.out;

    const Run pushed = run({"history", "push"});
    EXPECT_EQ(pushed.status, ExitSuccess) << pushed.err;
    EXPECT_EQ(serverRows(station(localFile())), localRows(localFile()));
    EXPECT_NE(run({"history", "push"}).out.find("nothing to send"), std::string::npos);
}

// A dry run only looks: a file of a newer program stays as that program
// wrote it, and the station ID is made by the first real push.
TEST_F(PlantCommand, ADryRunLeavesTheHistoryFileAsItWas)
{
    appendRows(localFile(), 3);
    const auto ledgerTables = [&] {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(localFile().c_str(), &db), SQLITE_OK);
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'upload_ledger'", -1,
                           &count, nullptr);
        sqlite3_step(count);
        const int found = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        sqlite3_close(db);
        return found;
    };

    const Run plan = run({"history", "push", "--dry-run"});
    EXPECT_EQ(plan.status, ExitSuccess) << plan.err;
    EXPECT_NE(plan.out.find("station: none yet (made at the first push)\n"), std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("rows to send: 3\n"), std::string::npos) << plan.out;
    EXPECT_EQ(ledgerTables(), 0);

    ASSERT_EQ(run({"history", "push"}).status, ExitSuccess);
    EXPECT_EQ(ledgerTables(), 1);
}

TEST_F(PlantCommand, ServerListingFiltersAndCarriesTheStation)
{
    appendRows(localFile(), 14);
    ASSERT_EQ(run({"history", "push"}).status, ExitSuccess);
    const std::string id = station(localFile());

    // entry(n) gives controller 12345600 + n % 7: rows 1 and 8 have ...601,
    // at times 1767225601 and 1767225608 (2026-01-01T00:00:01Z, :08Z).
    const Run one = run({"history", "--server", "--device", "12345601", "--since",
                         "2026-01-01T00:00:05Z"});
    EXPECT_EQ(one.status, ExitSuccess) << one.err;
    EXPECT_EQ(one.out.rfind(id + "  2026-01-01T00:00:08Z  ", 0), 0u) << one.out;
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 1) << one.out;

    const Run json = run({"history", "--server", "--json", "--device", "12345601"});
    EXPECT_EQ(json.status, ExitSuccess) << json.err;
    EXPECT_EQ(json.out.rfind("[\n{\"station\":\"" + id + "\",\"row\":2,\"time\":"
                             "\"2026-01-01T00:00:01Z\",", 0),
              0u)
        << json.out;
    EXPECT_NE(json.out.find("\n]\n"), std::string::npos) << json.out;

    const Run other = run({"history", "--server", "--json", "--station", "0000000000000000"});
    EXPECT_EQ(other.out, "[]\n");
}

TEST_F(PlantCommand, ACopiedHistoryIsRefusedInOneLineAndSentUnderANewStation)
{
    appendRows(localFile(), 2);
    ASSERT_EQ(run({"history", "push"}).status, ExitSuccess);
    // A copy of the file on another station, which pushes its next row
    // first.
    const std::string copy = historyFile("copy");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(copy)).path()));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(localFile()), QString::fromStdString(copy)));
    appendRows(copy, 1, 50);
    ASSERT_TRUE(push(copy, owner()).ok);
    appendRows(localFile(), 2, 10);

    const Run refused = run({"history", "push"});
    EXPECT_EQ(refused.status, ExitFailed);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("row 3 is on the server"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("'history push --new-station'"), std::string::npos) << refused.err;

    const Run renewed = run({"history", "push", "--new-station"});
    EXPECT_EQ(renewed.status, ExitSuccess) << renewed.err;
    EXPECT_NE(renewed.out.find("sent 4 rows (4 new to the server)"), std::string::npos)
        << renewed.out;
    EXPECT_EQ(serverRows(station(localFile())), localRows(localFile()));
    EXPECT_EQ(serverRows(station(copy)), localRows(copy));
    EXPECT_NE(station(copy), station(localFile()));
}

// Every history command ends on a signal at once, with status 4 and the
// one line every command ends a signal with: the server's commands with
// the plant's table held by another session, the local listing in the
// middle of its rows.
TEST_F(PlantCommand, EveryHistoryCommandEndsOnASignalInOneLine)
{
    appendRows(localFile(), 50);
    ASSERT_EQ(run({"history", "push"}).status, ExitSuccess);
    appendRows(localFile(), 5, 50);
    PGconn *locker = PQconnectdb(owner().c_str());
    ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
    PQclear(PQexec(locker, "BEGIN; LOCK TABLE history IN ACCESS EXCLUSIVE MODE"));
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"history", "push"}, {"history", "--server"},
          {"history", "--server", "--json"}, {"history", "--json"}, {"history"}}) {
        SCOPED_TRACE(words.back());
        std::ostringstream out, err;
        const auto start = std::chrono::steady_clock::now();
        int asked = 0;
        const bool local = words.size() == 1 || words[1] == "--json";
        // The local listing is stopped after a few rows, the server's
        // commands while they wait.
        const CliContext context{out, err, "ctrltool_cli", [&] {
                                     return local ? ++asked > 10
                                                  : std::chrono::steady_clock::now() - start
                                                        > std::chrono::milliseconds(300);
                                 },
                                 std::string()};
        EXPECT_EQ(runCli(words, context), ExitFailed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        const std::string e = err.str();
        EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
        EXPECT_NE(e.find("interrupted by a signal"), std::string::npos) << e;
        if (local) {
            const std::string listed = out.str();
            EXPECT_LT(std::count(listed.begin(), listed.end(), '\n'), 20) << listed;
        }
    }
    PQfinish(locker);
    const Run pushed = run({"history", "push"});
    EXPECT_NE(pushed.out.find("sent 5 rows"), std::string::npos) << pushed.out << pushed.err;
}

// An ID is whatever bytes a controller told: the server keeps them all, two
// that differ stay two, and they come back exactly; the station's text is
// shown under the listing's rule like every other field.
TEST_F(PlantCommand, AnyBytesGoToTheServerAndComeBackExactly)
{
    appendRows(localFile(), 1);
    using namespace std::string_literals;
    for (const std::string &id : {"bad\xff"s, "bad\xfe"s, "nul\0inside"s, "a\\x41"s, "aA"s,
                                  "c1\xc2\x85 \xed\xa0\x80"s, "\\\\"s}) {
        HistoryEntry e = entry(7);
        e.controllerId = id;
        e.silentLines = id;
        std::string error;
        ASSERT_TRUE(HistoryStore(localFile()).append(e, error)) << error;
    }
    sqliteExec(localFile(), "CREATE TABLE IF NOT EXISTS upload_ledger (station TEXT NOT NULL,"
                            " acknowledged INTEGER NOT NULL);"
                            " INSERT INTO upload_ledger VALUES (CAST(X'73741B5B324A7FFF' AS TEXT), 0)");
    const Run pushed = run({"history", "push"});
    ASSERT_EQ(pushed.status, ExitSuccess) << pushed.err;
    EXPECT_EQ(serverRows("st\x1b[2J\x7f\xff"), localRows(localFile()));

    struct Listed {
        std::string device;
        const char *shown;
    };
    for (const Listed &l : {Listed{"bad\xff", "  id bad\\xFF  "}, Listed{"bad\xfe", "  id bad\\xFE  "},
                            Listed{"a\\x41", "  id a\\\\x41  "}, Listed{"aA", "  id aA  "},
                            Listed{"\\\\", "  id \\\\\\\\  "}}) {
        const Run one = run({"history", "--server", "--device", l.device});
        EXPECT_EQ(one.status, ExitSuccess) << one.err;
        EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 1) << one.out;
        EXPECT_NE(one.out.find(l.shown), std::string::npos) << one.out;
        EXPECT_EQ(one.out.rfind("st\\x1B[2J\\x7F\\xFF  ", 0), 0u) << one.out;
    }
    const Run json = run({"history", "--server", "--json"});
    EXPECT_EQ(json.status, ExitSuccess) << json.err;
    for (const char raw : {'\x1b', '\x7f', '\xff'})
        EXPECT_EQ(json.out.find(raw), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"station\":\"st\\u001b[2J\\u007f"), std::string::npos) << json.out;
}

// A row the server will not take is the fault of that row alone: it is set
// aside, named, and the rows before and after it in its batch go on.
TEST_F(PlantCommand, ARowTheServerRefusesIsSetAsideAndTheRestGoOn)
{
    appendRows(localFile(), 7);
    struct Spoiled {
        int row;
        const char *change;
        const char *reasonMentions;
    };
    const Spoiled spoiled[] = {
        {2, "time = 1000000000000000", "out of range"},
        {4, "controller_id = hex(randomblob(524288))", "index row"},
        {5, "time = -1000000000000000", "out of range"}};
    for (const Spoiled &r : spoiled)
        sqliteExec(localFile(), std::string("UPDATE history SET ") + r.change
                                    + " WHERE id = " + std::to_string(r.row));

    const Run pushed = run({"history", "push"});
    EXPECT_EQ(pushed.status, ExitFailed);
    EXPECT_NE(pushed.out.find("sent 4 rows (4 new to the server), acknowledged up to row 7"),
              std::string::npos)
        << pushed.out;
    EXPECT_EQ(std::count(pushed.err.begin(), pushed.err.end(), '\n'), 3) << pushed.err;
    for (const Spoiled &r : spoiled) {
        const std::string named = "row " + std::to_string(r.row) + " set aside";
        const std::size_t line = pushed.err.find(named);
        ASSERT_NE(line, std::string::npos) << pushed.err;
        EXPECT_NE(pushed.err.substr(line, pushed.err.find('\n', line) - line).find(r.reasonMentions),
                  std::string::npos)
            << pushed.err;
    }
    EXPECT_LT(pushed.err.size(), 2000u);
    std::vector<Row> kept = localRows(localFile());
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const Row &row) {
                                  const auto id = std::get<0>(row);
                                  return id == 2 || id == 4 || id == 5;
                              }),
               kept.end());
    EXPECT_EQ(serverRows(station(localFile())), kept);

    const Run again = run({"history", "push"});
    EXPECT_EQ(again.status, ExitSuccess) << again.err;
    EXPECT_NE(again.out.find("nothing to send"), std::string::npos) << again.out;
}

// The program itself, as systemd or a person stops it: the signal reaches
// a command that waits on the server, and it ends at once, with status 4
// and one line.
TEST_F(PlantCommand, TheProgramEndsOnSIGTERMAndSIGINTWhileTheServerWaits)
{
    appendRows(localFile(), 3);
    ASSERT_EQ(run({"history", "push"}).status, ExitSuccess);
    appendRows(localFile(), 2, 3);
    PGconn *locker = PQconnectdb(owner().c_str());
    ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
    PQclear(PQexec(locker, "BEGIN; LOCK TABLE history IN ACCESS EXCLUSIVE MODE"));
    for (const auto &[signal, words] :
         {std::pair<int, std::vector<std::string>>{SIGTERM, {"history", "push"}},
          {SIGINT, {"history", "--server", "--json"}}}) {
        SCOPED_TRACE(words.back());
        int errors[2];
        ASSERT_EQ(::pipe(errors), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(errors[1], STDERR_FILENO);
            ::close(errors[0]);
            std::vector<char *> argv = {const_cast<char *>(CTRLTOOL_CLI_SIM)};
            for (const std::string &word : words)
                argv.push_back(const_cast<char *>(word.c_str()));
            argv.push_back(nullptr);
            ::execv(CTRLTOOL_CLI_SIM, argv.data());
            ::_exit(127);
        }
        ::close(errors[1]);
        // Signalled once it waits for the lock, not before its handlers.
        // Looked at from outside the lock's transaction, whose view of the
        // server's activity stays as it was when it began.
        PGconn *watcher = PQconnectdb(owner().c_str());
        bool waiting = false;
        for (int look = 0; look < 300 && !waiting; ++look) {
            PGresult *r = PQexec(watcher, "SELECT 1 FROM pg_stat_activity WHERE application_name"
                                         " = 'ctrltool_cli' AND wait_event_type = 'Lock'");
            waiting = PQntuples(r) > 0;
            PQclear(r);
            if (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        PQfinish(watcher);
        EXPECT_TRUE(waiting);
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto took = std::chrono::steady_clock::now() - signalled;
        std::string err;
        char buffer[512];
        for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, static_cast<std::size_t>(n));
        ::close(errors[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ExitFailed) << status;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("interrupted by a signal"), std::string::npos) << err;
        // Well inside the second promised, on a loaded machine.
        EXPECT_LT(took, std::chrono::seconds(3));
    }
    PQfinish(locker);
    const Run pushed = run({"history", "push"});
    EXPECT_NE(pushed.out.find("sent 2 rows"), std::string::npos) << pushed.out << pushed.err;
}

TEST_F(PlantCommand, APasswordIsNeverTakenFromTheSettingsAndNeverShown)
{
    appendRows(localFile(), 1);
    const std::string serviceFile = folder_.path().toStdString() + "/pg_service.conf";
    std::ofstream(serviceFile) << "[plant]\nhost=127.0.0.1\ndbname=plant\n"
                                  "[plant-with-password]\nhost=127.0.0.1\npassword=s3cret\n"
                                  "[plant-with-key-password]\nhost=127.0.0.1\nsslpassword=s3cret\n";
    ::setenv("PGSERVICEFILE", serviceFile.c_str(), 1);
    struct Case {
        const char *conninfo;
        const char *passwordVariable; // set to s3cret for the run
        const char *errorMentions;
    };
    for (const Case &c :
         {Case{"postgresql://line3:s3cret@127.0.0.1/plant", nullptr, "~/.pgpass"},
          // libpq reads a dbname that is a connection string through.
          Case{"dbname=postgresql://line3:s3cret@127.0.0.1/plant", nullptr, "password"},
          Case{"host=127.0.0.1 dbname='host=127.0.0.1 password=s3cret'", nullptr, "password"},
          Case{"host=127.0.0.1 sslpassword=s3cret", nullptr, "sslpassword"},
          Case{"host=127.0.0.1 user=line3", "PGPASSWORD", "PGPASSWORD is set"},
          Case{"service=plant-with-password", nullptr, "pg_service.conf holds a password"},
          Case{"service=plant-with-key-password", nullptr, "holds a sslpassword"}}) {
        ::setenv("HISTORY_SERVER", c.conninfo, 1);
        if (c.passwordVariable != nullptr)
            ::setenv(c.passwordVariable, "s3cret", 1);
        for (const char *dryRun : {"--dry-run", ""}) {
            std::vector<std::string> words = {"history", "push"};
            if (dryRun[0] != '\0')
                words.push_back(dryRun);
            const Run refused = run(words);
            EXPECT_EQ(refused.status, ExitBadInput) << c.conninfo;
            EXPECT_EQ(refused.out + refused.err, refused.err) << c.conninfo;
            EXPECT_EQ(refused.err.find("s3"), std::string::npos) << refused.err;
            EXPECT_NE(refused.err.find(c.errorMentions), std::string::npos) << refused.err;
        }
        if (c.passwordVariable != nullptr)
            ::unsetenv(c.passwordVariable);
    }
    // A service without a password is taken, and the string is shown as it
    // was given.
    ::setenv("HISTORY_SERVER", "service=plant port=1", 1);
    const Run plan = run({"history", "push", "--dry-run"});
    EXPECT_EQ(plan.status, ExitSuccess) << plan.err;
    EXPECT_NE(plan.out.find("server: service=plant port=1\n"), std::string::npos) << plan.out;
    ::unsetenv("PGSERVICEFILE");
}

// A process that no longer runs, or that ended and waits to be reaped.
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    return stat >> skip >> skip >> state && state != "Z";
}

TEST(PlantFixture, ASignalThatEndsTheTestProgramStopsItsServer)
{
    if (!plant->available)
        GTEST_SKIP() << plant->why;
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A test program of its own, ended as a ctest timeout ends one.
        ThrowawayPostgres server;
        std::string why;
        const int pid = server.start(why) ? server.pid() : 0;
        const std::string told = std::to_string(pid) + " " + server.folder() + "\n";
        (void)!::write(channel[1], told.data(), told.size());
        ::pause();
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string told;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        told.append(buffer, static_cast<std::size_t>(n));
        if (told.find('\n') != std::string::npos)
            break;
    }
    ::close(channel[0]);
    std::istringstream fields(told);
    pid_t postmaster = 0;
    std::string folder;
    fields >> postmaster >> folder;
    ASSERT_GT(postmaster, 0) << told;
    ASSERT_TRUE(running(postmaster));

    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    for (int look = 0; look < 300 && running(postmaster); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(running(postmaster));
    if (running(postmaster))
        ::kill(postmaster, SIGQUIT);
    // The program's own server is not the copy's to stop.
    EXPECT_TRUE(running(plant->server.pid()));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Connection strings as they may be shown: every form of secret gone,
// every value that could act on a terminal or forge a line quoted.
TEST(PlantConnection, ShownWithoutSecretsAndQuoted)
{
    struct Case {
        const char *conninfo;
        const char *shown;
    };
    for (const Case &c :
         {Case{"postgresql://line3:s3cret@db.plant:5433/ctrltool?sslmode=verify-full",
               "user=line3 dbname=ctrltool host=db.plant port=5433 sslmode=verify-full"},
          Case{"host=db.plant password='s3 cret' sslpassword=s3 dbname=ctrltool",
               "dbname=ctrltool host=db.plant"},
          Case{"dbname=postgresql://line3:s3cret@db.plant/ctrltool host=other",
               "user=line3 dbname=ctrltool host=db.plant"},
          Case{"host=db.plant application_name='a\nserver: forged\x1b]0;t\x07'",
               "host=db.plant application_name='a\\x0Aserver: forged\\x1B]0;t\\x07'"},
          Case{"host='db plant' application_name='it\\'s \\\\'",
               "host='db plant' application_name='it\\'s \\\\'"}}) {
        EXPECT_EQ(shownConnection(c.conninfo), c.shown) << c.conninfo;
    }
    std::string error;
    for (const char *withPassword :
         {"postgresql://line3:s3cret@db.plant/ctrltool", "postgresql://line3@db.plant/ctrltool?password=s3cret",
          "host=db.plant password=s3cret dbname=ctrltool", "host=db.plant sslpassword=s3cret"}) {
        EXPECT_FALSE(acceptableConnection(withPassword, error)) << withPassword;
        EXPECT_EQ(error.find("s3"), std::string::npos) << error;
    }
    // Text libpq cannot read is refused without being echoed: a typo could
    // sit next to a password.
    EXPECT_FALSE(acceptableConnection("host=db.plant s3cret", error));
    EXPECT_EQ(error.find("s3"), std::string::npos) << error;
    EXPECT_EQ(shownConnection("host=db.plant s3cret"), "");
    EXPECT_TRUE(acceptableConnection("host=db.plant dbname=ctrltool sslmode=verify-full", error));
}

TEST(PlantArguments, SinceTimesAndHistoryOptions)
{
    struct Time {
        const char *text;
        bool valid;
        std::int64_t seconds;
    };
    for (const Time &t : {Time{"2026-01-01", true, 1767225600},
                          Time{"2026-01-01T00:00:08Z", true, 1767225608},
                          Time{"2026-01-01 01:02", true, 1767229320},
                          Time{"2026-02-30", false, 0}, Time{"2026-1-01", false, 0},
                          Time{"2026-01-01T24:00", false, 0}, Time{"yesterday", false, 0},
                          Time{"2026-01-01T00:00:08+02", false, 0}}) {
        std::int64_t seconds = 0;
        EXPECT_EQ(parseSinceTime(t.text, seconds), t.valid) << t.text;
        if (t.valid) {
            EXPECT_EQ(seconds, t.seconds) << t.text;
        }
    }

    struct Refused {
        std::vector<std::string> words;
        const char *errorMentions;
    };
    for (const Refused &r :
         {Refused{{"history", "push", "now"}, "unexpected argument 'now'"},
          Refused{{"history", "push", "--json"}, "unknown option '--json'"},
          Refused{{"history", "push", "--device", "1"}, "unknown option '--device'"},
          Refused{{"history", "--dry-run"}, "--dry-run goes with history push"},
          Refused{{"history", "--new-station"}, "--new-station goes with history push"},
          Refused{{"history", "push", "--new-station", "--dry-run"}, "goes without --dry-run"},
          Refused{{"info", "--new-station"}, "unknown option '--new-station'"},
          Refused{{"history", "--station", "a"}, "--station goes with --server"},
          Refused{{"history", "--server", "--since", "soon"}, "'soon' is not a UTC time"},
          Refused{{"info", "--server"}, "unknown option '--server'"}}) {
        const ParsedArguments parsed = parseCliArguments(r.words);
        EXPECT_NE(parsed.error.find(r.errorMentions), std::string::npos) << parsed.error;
    }
    const ParsedArguments push = parseCliArguments({"history", "push", "--dry-run"});
    EXPECT_TRUE(push.ok() && push.request.push && push.request.dryRun) << push.error;
}

} // namespace
