// One million entries of a thousand controllers in a history made by the
// first programs (no version, no index), brought up to date by one append.
// Then:
//   - `history --device ID` (a thousand rows of one controller) through the
//     store and through the whole program: the goal is under 50 ms for the
//     reading, next to what the program takes on an empty history;
//   - `history --json` over every row, whole program, its peak memory next
//     to that of a tenth of the rows: memory must not grow with the rows.
#include "history/HistoryEntry.h"
#include "history/HistoryJson.h"
#include "history/HistoryStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kControllers = 1000;

// A history of `rows` entries in a folder of its own, with a kvctrl.conf
// naming it, as a station's bench folder would.
class History {
public:
    explicit History(long rows)
    {
        char folder[] = "/tmp/bench_history_XXXXXX";
        folder_ = ::mkdtemp(folder) ? folder : "/tmp";
        path_ = folder_ + "/history.sqlite";
        sqlite3 *db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        const std::string fill =
            "CREATE TABLE history (id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
            " program TEXT NOT NULL, action TEXT NOT NULL, controller_id TEXT NOT NULL,"
            " product TEXT NOT NULL, firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
            " outcome TEXT NOT NULL, status INTEGER NOT NULL, detail INTEGER NOT NULL,"
            " silent_lines TEXT NOT NULL);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(rows)
            + ") INSERT INTO history SELECT i, 1700000000 + i * 60, 'ctrltool_cli',"
              " CASE WHEN i % 3 = 0 THEN 'update' ELSE 'test-lines' END,"
              " printf('%08d', 10000000 + i % " + std::to_string(kControllers) + "), 'KVBR2', '1.5',"
              " CASE WHEN i % 3 = 0 THEN '1.6' ELSE '' END, 'passed', 0, 0, '' FROM n";
        sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // The first append of a new program adds the indexes.
        HistoryEntry entry;
        entry.time = 1800000000;
        entry.controllerId = "10000001";
        std::string error;
        HistoryStore(path_).append(entry, error);
        std::FILE *conf = std::fopen((folder_ + "/kvctrl.conf").c_str(), "w");
        if (conf) {
            std::fprintf(conf, "HISTORY_FILE=%s\n", path_.c_str());
            std::fclose(conf);
        }
    }
    ~History()
    {
        std::remove((folder_ + "/kvctrl.conf").c_str());
        std::remove(path_.c_str());
        ::rmdir(folder_.c_str());
    }

    const std::string &path() const { return path_; }
    const std::string &folder() const { return folder_; }

private:
    std::string folder_;
    std::string path_;
};

History &million()
{
    static History history(1000000);
    return history;
}

// ctrltool_cli with `arguments` in the history's folder, its output thrown
// away; the child's peak resident memory in KiB.
long runProgram(const History &history, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CTRLTOOL_CLI);
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, history.folder().c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, CTRLTOOL_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

void BM_StoreOneControllerOfAMillionRows(benchmark::State &state)
{
    const History &history = million();
    HistoryQuery query;
    query.controllerId = "10000417";
    std::size_t rows = 0;
    for (auto _ : state) {
        std::string out;
        std::string error;
        rows = 0;
        HistoryStore(history.path()).forEach(query,
                                             [&](const HistoryEntry &e) {
                                                 out += historyLine(e);
                                                 ++rows;
                                                 return true;
                                             },
                                             error);
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_StoreOneControllerOfAMillionRows)->Unit(benchmark::kMillisecond);

void BM_ProgramHistoryDeviceOfAMillionRows(benchmark::State &state)
{
    const History &history = million();
    long peak = 0;
    for (auto _ : state)
        peak = runProgram(history, {"history", "--device", "10000417"});
    state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_ProgramHistoryDeviceOfAMillionRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the program costs before it reads a row: the same command on a
// history that holds nothing yet.
void BM_ProgramHistoryDeviceOfAnEmptyHistory(benchmark::State &state)
{
    static History empty(0);
    long peak = 0;
    for (auto _ : state)
        peak = runProgram(empty, {"history", "--device", "10000417"});
    state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_ProgramHistoryDeviceOfAnEmptyHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole file as JSON: the peak memory of the program for a tenth of the
// rows and for all of them.
void BM_ProgramHistoryJsonEveryRow(benchmark::State &state)
{
    static History tenth(100000);
    const History &history = state.range(0) == 1000000 ? million() : tenth;
    long peak = 0;
    for (auto _ : state)
        peak = runProgram(history, {"history", "--json"});
    state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_ProgramHistoryJsonEveryRow)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
