// Reading a --replay file of 3,100,000 short entries (about 100 MB): the
// time before the first call can be answered, and the reading's peak
// resident memory, taken in a child of its own so that nothing else of this
// program counts.
#include "transport/HidRecording.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kEntries = 3100000;

class BigRecording {
public:
    BigRecording()
    {
        char folder[] = "/tmp/bench_recording-XXXXXX";
        folder_ = ::mkdtemp(folder) ? folder : "/tmp";
        path_ = folder_ + "/long.rec";
        std::ofstream out(path_, std::ios::binary);
        out << hidrec::headerLine("ctrltool_cli", "1.8") << '\n';
        hidrec::Entry close;
        close.op = hidrec::Op::Close;
        close.handle = 3;
        for (int i = 0; i < kEntries; ++i) {
            close.time = i;
            out << hidrec::entryLine(close) << '\n';
        }
    }
    ~BigRecording()
    {
        std::remove(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

const BigRecording &big()
{
    static BigRecording recording;
    return recording;
}

// The child's peak resident memory in KiB after it read the file; -1 when
// the reading failed.
long peakOfReading(const std::string &path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        hidrec::Recording recording;
        std::string error;
        ::_exit(hidrec::loadRecording(path, recording, error) && recording.size() == kEntries ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

void BM_ReadThreeMillionShortEntries(benchmark::State &state)
{
    const BigRecording &recording = big();
    for (auto _ : state) {
        hidrec::Recording read;
        std::string error;
        if (!hidrec::loadRecording(recording.path(), read, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(read);
    }
    state.counters["entries"] = kEntries;
    state.counters["peak_KiB"] = static_cast<double>(peakOfReading(recording.path()));
}
BENCHMARK(BM_ReadThreeMillionShortEntries)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
