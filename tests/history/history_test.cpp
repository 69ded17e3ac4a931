/*
 * Tests for HistoryStore and the historyJson and historyLines formatters. The HistoryTest fixture
 * gives each test its own temporary folder. startWriter runs the HISTORY_WRITER program as a
 * separate process so that writers can run at the same time or be killed. After the writers stop,
 * each test reads the file back through HistoryStore. Every read entry is checked with
 * expectWhole, and the file itself is checked with SQLite's own integrity_check. Other tests cover
 * ordering, filtering by controller, JSON escaping, a missing file, and damaged files.
 */
#include "history/HistoryJson.h"
#include "history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

namespace {

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The default path is two folders below the temporary folder, so the store must create those
    // folders on the first append.
    std::string file(const char *name = "state/ctrltool/history.sqlite") const
    {
        return QDir(dir_.path()).filePath(name).toStdString();
    }

    // The writer receives the path, the name and the count as arguments, and a count of 0 keeps it
    // writing until it is killed. The function returns a value, so it uses EXPECT here, because
    // ASSERT only works in void functions.
    std::unique_ptr<QProcess> startWriter(const std::string &name, int count) const
    {
        auto process = std::make_unique<QProcess>();
        process->start(HISTORY_WRITER, {QString::fromStdString(file()),
                                        QString::fromStdString(name), QString::number(count)});
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Every entry must be whole: its fields all follow from its ID.
    static void expectWhole(const HistoryEntry &e)
    {
        // The last dash splits the ID. For "w3-17", program is "w3" and i is 17, so the entry must
        // have time 1700000017, firmware "1.17" and "2.17", detail 17, and seventeen 'x'
        // characters.
        const std::size_t dash = e.controllerId.rfind('-');
        ASSERT_NE(dash, std::string::npos) << e.controllerId;
        const long i = std::stol(e.controllerId.substr(dash + 1));
        EXPECT_EQ(e.program, e.controllerId.substr(0, dash));
        EXPECT_EQ(e.time, 1700000000 + i);
        EXPECT_EQ(e.firmwareBefore, "1." + std::to_string(i % 100));
        EXPECT_EQ(e.firmwareAfter, "2." + std::to_string(i % 100));
        EXPECT_EQ(e.detail, i % 1000);
        EXPECT_EQ(e.silentLines, std::string(static_cast<std::size_t>(i % 200), 'x'));
    }

    // Returns the first row of integrity_check, which is "ok" for a sound file, or "cannot open"
    // if the file cannot be opened. sqlite3_close also runs when the open fails, to release any
    // handle the open left behind.
    static std::string integrity(const std::string &path)
    {
        sqlite3 *db = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK
                && sqlite3_step(s) == SQLITE_ROW)
                result = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return result;
    }

    // QTemporaryDir removes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir dir_;
};

// With outcome "updated" the sample has firmwareAfter "1.6", status 64 and detail 0. Any other
// outcome gives an empty firmwareAfter, status 6 and detail 3.
HistoryEntry sample(const std::string &id, const std::string &outcome)
{
    HistoryEntry e;
    e.time = 1765850000;
    e.program = "ctrltool_cli";
    e.action = "update";
    e.controllerId = id;
    e.product = "KVBR2";
    e.firmwareBefore = "1.5";
    e.firmwareAfter = outcome == "updated" ? "1.6" : "";
    e.outcome = outcome;
    e.status = outcome == "updated" ? 64 : 6;
    e.detail = outcome == "updated" ? 0 : 3;
    return e;
}

TEST_F(HistoryTest, EntriesComeBackInOrderAndByController)
{
    const HistoryStore store(file());
    std::string error;
    // The folders are made on the first entry.
    ASSERT_TRUE(store.append(sample("12345678", "updated"), error)) << error;
    ASSERT_TRUE(store.append(sample("87654321", "failed"), error)) << error;
    HistoryEntry test = sample("12345678", "lines silent");
    test.action = "test-lines";
    test.silentLines = "TX 7, RX 3";
    ASSERT_TRUE(store.append(test, error)) << error;

    std::vector<HistoryEntry> all;
    ASSERT_TRUE(store.read(all, "", error)) << error;
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].outcome, "updated");
    EXPECT_EQ(all[0].firmwareAfter, "1.6");
    EXPECT_EQ(all[0].status, 64);
    EXPECT_EQ(all[1].controllerId, "87654321");
    EXPECT_EQ(all[1].detail, 3);
    EXPECT_EQ(all[2].silentLines, "TX 7, RX 3");
    // Row IDs rise in the same order the entries were appended.
    EXPECT_LT(all[0].id, all[1].id);

    std::vector<HistoryEntry> one;
    // Filtering by controller keeps both entries for 12345678, still in append order.
    ASSERT_TRUE(store.read(one, "12345678", error)) << error;
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[1].action, "test-lines");

    EXPECT_EQ(historyJson({all[0]}),
              "[\n{\"row\":1,\"time\":\"2025-12-16T01:53:20Z\",\"program\":\"ctrltool_cli\","
              "\"action\":\"update\",\"id\":\"12345678\",\"product\":\"KVBR2\","
              "\"firmware_before\":\"1.5\",\"firmware_after\":\"1.6\",\"outcome\":\"updated\","
              "\"status\":64,\"detail\":0,\"silent_lines\":\"\"}\n]\n");
}

TEST_F(HistoryTest, AMissingFileIsAnEmptyHistory)
{
    // The vector starts non-empty, so the read has to clear it. Reading must also not create the
    // file.
    std::vector<HistoryEntry> entries{sample("1", "updated")};
    std::string error;
    EXPECT_TRUE(HistoryStore(file()).read(entries, "", error)) << error;
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(historyJson(entries), "[]\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file())));
}

TEST_F(HistoryTest, TextFromTheFileCannotForgeALine)
{
    HistoryEntry e = sample("1\n2026-01-01T00:00:00Z  forged", "updated");
    e.product = "KV\"B";
    const std::string lines = historyLines({e});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(historyJson({e}).find("\"id\":\"1\\u000a2026"), std::string::npos);
    EXPECT_NE(historyJson({e}).find("\"product\":\"KV\\\"B\""), std::string::npos);
}

// A damaged file, or a path that is no file: one line saying why, and no
// entry pretends to be stored.
struct DamagedCase {
    const char *name;
    QByteArray content; // written at the history's path; empty: a folder there
    const char *errorMentions;
};

class DamagedHistory : public HistoryTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedHistory, TellsWhyInOneLine)
{
    // The parent folders exist first, so the only fault left is the file itself.
    ASSERT_TRUE(QDir().mkpath(QDir(dir_.path()).filePath("state/ctrltool")));
    if (GetParam().content.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(file())));
    } else {
        QFile damaged(QString::fromStdString(file()));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(GetParam().content);
    }
    const HistoryStore store(file());
    std::string error;
    // A damaged file makes both append and read fail. This differs from a missing file, which
    // reads as an empty history.
    EXPECT_FALSE(store.append(sample("1", "updated"), error));
    EXPECT_NE(error.find(GetParam().errorMentions), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    std::vector<HistoryEntry> entries;
    error.clear();
    EXPECT_FALSE(store.read(entries, "", error));
    EXPECT_FALSE(error.empty());
}

// The lambda gives each case its name in the test output.
INSTANTIATE_TEST_SUITE_P(
    History, DamagedHistory,
    ::testing::Values(DamagedCase{"NotADatabase", QByteArray(4096, 'z'), "not a database"},
                      // A real header whose pages are garbage.
                      DamagedCase{"TornPages",
                                  QByteArray("SQLite format 3\0", 16) + QByteArray(8192, '\x5a'),
                                  "not a database"},
                      DamagedCase{"AFolderInItsPlace", QByteArray(), "unable to open"}),
    [](const ::testing::TestParamInfo<DamagedCase> &info) { return info.param.name; });

TEST_F(HistoryTest, AWriterKilledInTheMiddleLeavesEveryCommittedEntry)
{
    // Five rounds, with writers w0 to w4. waitForReadyRead waits for the line the writer prints
    // after its first entry is stored. The sleep is then 20, 57, 94, 131 and 168 ms in the five
    // rounds.
    for (int round = 0; round < 5; ++round) {
        std::unique_ptr<QProcess> writer = startWriter("w" + std::to_string(round), 0);
        ASSERT_TRUE(writer->waitForReadyRead(20000)) << "the writer never stored an entry";
        // Killed at some point of a transaction, a different one each round.
        QThread::msleep(static_cast<unsigned long>(20 + 37 * round));
        writer->kill();
        writer->waitForFinished(10000);
    }
    // The last writer's journal is still there: the reader rolls it back.
    std::vector<HistoryEntry> entries;
    std::string error;
    ASSERT_TRUE(HistoryStore(file()).read(entries, "", error)) << error;
    // The integrity check runs after the read has rolled back the last writer's leftover journal.
    EXPECT_EQ(integrity(file()), "ok");
    std::map<std::string, long> perWriter;
    for (const HistoryEntry &e : entries) {
        expectWhole(e);
        ++perWriter[e.program];
    }
    // Each writer's entries are there from its first on, without a gap.
    ASSERT_EQ(perWriter.size(), 5u);
    // If a writer has n entries, every index must be below n. For example, with w2 counted at 40,
    // losing index 5 while keeping a later entry would push some index to 40 or above.
    for (const HistoryEntry &e : entries) {
        const long i = std::stol(e.controllerId.substr(e.controllerId.rfind('-') + 1));
        EXPECT_LT(i, perWriter[e.program]) << e.controllerId;
    }
    // And the file takes the next entry.
    EXPECT_TRUE(HistoryStore(file()).append(sample("after", "updated"), error)) << error;
}

TEST_F(HistoryTest, TwoWritersAtOnceBothLand)
{
    // Two writers each append 60 entries at the same time. The 120 s wait allows for the time they
    // spend waiting on each other's locks.
    constexpr int kEach = 60;
    std::unique_ptr<QProcess> a = startWriter("a", kEach);
    std::unique_ptr<QProcess> b = startWriter("b", kEach);
    for (QProcess *writer : {a.get(), b.get()}) {
        ASSERT_TRUE(writer->waitForFinished(120000));
        // The writer's stderr carries the store's error if an append failed.
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().toStdString();
    }
    std::vector<HistoryEntry> entries;
    std::string error;
    ASSERT_TRUE(HistoryStore(file()).read(entries, "", error)) << error;
    std::map<std::string, int> perWriter;
    for (const HistoryEntry &e : entries) {
        expectWhole(e);
        ++perWriter[e.program];
    }
    // Each program must end with exactly its 60 entries, which shows no append from either writer
    // was lost.
    EXPECT_EQ(perWriter["a"], kEach);
    EXPECT_EQ(perWriter["b"], kEach);
}

} // namespace
