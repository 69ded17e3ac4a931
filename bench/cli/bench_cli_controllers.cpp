// A threshold frame of a 142 x 80 controller at a real controller's pace
// (2,000 us per transfer) read by ctrltool_cli: from one controller alone,
// and from each of two controllers at once by two runs of the program, one
// with --device for each. Each controller has its own lock, so the two runs
// should take about as long as one; the goal is under 1.6 times.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A bench of two simulated controllers of this run's own (its IDs shared by
// nothing else on the machine), in a working folder of its own.
class Bench {
public:
    Bench()
    {
        QFile conf(dir_.filePath("ctrlsim.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return;
        const std::string id = std::to_string(70000000 + ::getpid() % 10000000 * 2);
        conf.write(("SIM_CONTROLLERS=2\nSIM_PRODUCT=KVB\nSIM_LATENCY_US=2000\nSIM_ID=" + id + "\n")
                       .c_str());
        conf.close();
        // Paths as a script learns them; listing costs no latency worth
        // counting here and happens once.
        QProcess list;
        list.setWorkingDirectory(dir_.path());
        list.start(CTRLTOOL_CLI_SIM, {"list"});
        list.waitForFinished(60000);
        for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                paths_.push_back(QString::fromUtf8(line.split(' ').front()));
        }
    }

    bool ready() const { return paths_.size() == 2; }

    std::unique_ptr<QProcess> frame(int controller) const
    {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(dir_.path());
        process->start(CTRLTOOL_CLI_SIM, {"--device", paths_[controller], "frame", "threshold"});
        return process;
    }

private:
    QTemporaryDir dir_;
    std::vector<QString> paths_;
};

bool finished(QProcess &process)
{
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

void BM_ThresholdFrameOneControllerAlone(benchmark::State &state)
{
    const Bench bench;
    if (!bench.ready()) {
        state.SkipWithError("the simulated bench did not list two controllers");
        return;
    }
    for (auto _ : state) {
        const std::unique_ptr<QProcess> run = bench.frame(0);
        if (!finished(*run)) {
            state.SkipWithError("the run failed");
            return;
        }
    }
}
BENCHMARK(BM_ThresholdFrameOneControllerAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ThresholdFrameTwoControllersAtOnce(benchmark::State &state)
{
    const Bench bench;
    if (!bench.ready()) {
        state.SkipWithError("the simulated bench did not list two controllers");
        return;
    }
    for (auto _ : state) {
        const std::unique_ptr<QProcess> first = bench.frame(0);
        const std::unique_ptr<QProcess> second = bench.frame(1);
        const bool firstOk = finished(*first);
        if (!finished(*second) || !firstOk) {
            state.SkipWithError("a run failed");
            return;
        }
    }
}
BENCHMARK(BM_ThresholdFrameTwoControllersAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
