// A station's history of 100,000 rows pushed to an empty plant database on
// a PostgreSQL server over the loopback, its commits synced to disk as a
// plant's server syncs them. The goal is 20,000 rows/s or more: a station
// that was cut off from the plant for months catches up in seconds.
#include "history/PlantServer.h"
#include "history/PlantUpload.h"
#include "tests/plant/ThrowawayPostgres.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The push must report exactly this many rows added, or the run is skipped.
constexpr int kRows = 100000;

// The same columns as the store's history table.
const char kTable[] =
    "CREATE TABLE history (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
    " program TEXT NOT NULL, action TEXT NOT NULL, controller_id TEXT NOT NULL,"
    " product TEXT NOT NULL, firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
    " outcome TEXT NOT NULL, status INTEGER NOT NULL, detail INTEGER NOT NULL,"
    " silent_lines TEXT NOT NULL)";

// The station's file in the store's layout, rows like a line's: mostly
// updates, every third a line test.
bool makeHistory(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    // All 100,000 inserts go into one transaction, committed once at the end; one commit per row
    // would make building the file far slower than the push.
    bool ok = sqlite3_exec(db, kTable, nullptr, nullptr, nullptr) == SQLITE_OK
              && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *insert = nullptr;
    // Prepared once and reset after each row; product, firmware_before and detail are fixed in the
    // SQL, the rest is bound per row.
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO history (time, program, action, controller_id,"
                                  " product, firmware_before, firmware_after, outcome, status,"
                                  " detail, silent_lines) VALUES (?, ?, ?, ?, 'KVBR2', '1.5', ?,"
                                  " ?, ?, 0, ?)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (int n = 0; ok && n < kRows; ++n) {
        // n = 3 gives a line test: time 1767225600 + 120, program "ctrltool" (n is odd),
        // controller 20000003, empty firmware_after, outcome "passed", status 0. Rows with n not
        // divisible by 3 are updates to 1.6 with status 64.
        const bool test = n % 3 == 0;
        sqlite3_bind_int64(insert, 1, 1767225600 + n * 40);
        sqlite3_bind_text(insert, 2, n % 2 ? "ctrltool" : "ctrltool_cli", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, test ? "test-lines" : "update", -1, SQLITE_STATIC);
        const std::string id = std::to_string(20000000 + n);
        // The id string dies at the end of the iteration, so SQLite must copy it; the literals can
        // stay static.
        sqlite3_bind_text(insert, 4, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, test ? "" : "1.6", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, test ? "passed" : "updated", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 7, test ? 0 : 64);
        // Every fiftieth row, n = 0, 50, 100..., carries a silent_lines text.
        sqlite3_bind_text(insert, 8, n % 50 == 0 ? "TX 7, RX 3" : "", -1, SQLITE_STATIC);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    // The statement is finalized even when a step failed; COMMIT runs only when every row went in.
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void BM_PushOverLoopback(benchmark::State &state)
{
    ThrowawayPostgres server;
    std::string why;
    if (!server.start(why, true)) {
        state.SkipWithError(why.c_str());
        return;
    }
    char folder[] = "/tmp/bench-plant-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Deletes the temporary folder and its file on every return path below, ignoring any error.
    struct Remove {
        std::string path;
        ~Remove()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove{folder};
    const std::string file = std::string(folder) + "/history.sqlite";
    if (!makeHistory(file)) {
        state.SkipWithError("could not make the history file");
        return;
    }
    PushOptions options;
    options.batchRows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new database and the ledger's removal stay out of the timing, so only the push is
        // measured.
        state.PauseTiming();
        // An empty database and a station that has sent nothing yet.
        const std::string database = server.newDatabase();
        sqlite3 *db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // Without the ledger the station counts as having sent nothing, so each iteration pushes
        // all 100,000 rows again.
        sqlite3_exec(db, "DROP TABLE IF EXISTS upload_ledger", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        state.ResumeTiming();

        PushResult result;
        bool serverFailed = false;
        std::string error;
        if (!pushHistory(file, server.tcpConnection(database, "postgres"), options, result,
                         serverFailed, error)
            || result.added != kRows) {
            // An empty error with a failed check means the push ran but added a different number
            // of rows.
            state.SkipWithError(error.empty() ? "rows missing on the server" : error.c_str());
            return;
        }
    }
    // Three iterations count 300,000 items, so the items-per-second figure reads directly as rows
    // per second.
    state.SetItemsProcessed(state.iterations() * kRows);
}
// Batches of 1,000 rows, of PushOptions' default size and of 20,000 rows.
BENCHMARK(BM_PushOverLoopback)
    ->Arg(1000)
    ->Arg(PushOptions().batchRows)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
