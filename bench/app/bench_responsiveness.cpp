// How the window feels while a view streams frames from the controller at a
// real controller's pace: the main window polls once a second, Raw Graph or
// Graph streams, and a 10 ms probe timer on the GUI thread measures how late
// the event loop gets to it. Frames per second are set against what the
// link itself allows: 1 / (transfers per frame x time per transfer).
#include "app/MainDialog.h"
#include "link/ControllerThread.h"
#include "sim/SimBackend.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kProbeMs = 10;
constexpr int kRunMs = 5000;
constexpr int kWarmUpMs = 500;
constexpr int kViewTickMs = 80;
constexpr std::uint8_t kCmdReadStatus = 0x50;

struct Transfers {
    int frames = 0;
    int statusReads = 0;
    int total = 0;
};

Transfers countTransfers(std::uint8_t frameLetter)
{
    Transfers t;
    for (const SimReport &r : simController().setFeatureLog()) {
        t.frames += r[1] == frameLetter ? 1 : 0;
        t.statusReads += r[1] == kCmdReadStatus ? 1 : 0;
    }
    t.total = simController().setFeatureCount() + simController().getFeatureCount();
    return t;
}

template <typename View>
void streamWithMainWindow(benchmark::State &bench, SimProduct product, int latencyUs,
                          std::uint8_t frameLetter)
{
    QTemporaryDir workDir;
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(workDir.path());
    SimConfig config;
    config.product = product;
    config.latencyUs = latencyUs;
    config.touchMode = SimTouchMode::Moving;
    ControllerThread::instance().waitIdle();
    simController().reset(config);

    for (auto _ : bench) {
        MainDialog window;
        window.show();
        ControllerThread::instance().waitIdle();
        simController().clearTransferLog();

        double longestLateMs = 0;
        QElapsedTimer sinceProbe;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double late = static_cast<double>(sinceProbe.nsecsElapsed()) / 1e6 - kProbeMs;
            longestLateMs = std::max(longestLateMs, late);
            sinceProbe.restart();
        });

        std::vector<qint64> frameTimes;
        QElapsedTimer run;
        {
            View view;
            view.show();
            // The first show and paint of a window are not what the user
            // waits on while frames stream.
            {
                QEventLoop warmUp;
                QTimer::singleShot(kWarmUpMs, &warmUp, &QEventLoop::quit);
                warmUp.exec();
            }
            simController().clearTransferLog();
            run.start();
            sinceProbe.start();
            probe.start(kProbeMs);
            QEventLoop loop;
            QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
            loop.exec();
            probe.stop();
        }
        const double seconds = static_cast<double>(run.elapsed()) / 1000.0;
        ControllerThread::instance().waitIdle();

        const Transfers t = countTransfers(frameLetter);
        // Each status read is one request and one reply.
        const double frameTransfers =
            t.frames > 0 ? static_cast<double>(t.total - 2 * t.statusReads) / t.frames : 0;
        const double fps = t.frames / seconds;
        bench.counters["longest_stall_ms"] = longestLateMs;
        bench.counters["fps"] = fps;
        bench.counters["transfers_per_frame"] = frameTransfers;
        bench.counters["frame_interval_ms"] = t.frames > 0 ? 1000.0 / fps : 0;
        // The views never ask more often than once a tick, so a fast link
        // is held to the tick's pace.
        const double tickLimit = 1000.0 / kViewTickMs;
        const double linkLimit =
            latencyUs > 0 && frameTransfers > 0 ? 1e6 / (frameTransfers * latencyUs) : tickLimit;
        bench.counters["limit_fps"] = std::min(linkLimit, tickLimit);
        bench.counters["share_of_limit"] = fps / std::min(linkLimit, tickLimit);
    }
    QDir::setCurrent(previousDir);
}

void BM_RawGraph142x80(benchmark::State &bench, int latencyUs)
{
    streamWithMainWindow<RawGraph>(bench, SimProduct::KVB, latencyUs, 'S');
}
void BM_Graph142x80(benchmark::State &bench, int latencyUs)
{
    streamWithMainWindow<Graph>(bench, SimProduct::KVB, latencyUs, 'R');
}
void BM_RawGraph24x48(benchmark::State &bench, int latencyUs)
{
    streamWithMainWindow<RawGraph>(bench, SimProduct::KVM, latencyUs, 'S');
}

BENCHMARK_CAPTURE(BM_RawGraph142x80, usb_2500us, 2500)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Graph142x80, usb_2500us, 2500)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RawGraph142x80, zero_latency, 0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Graph142x80, zero_latency, 0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RawGraph24x48, zero_latency, 0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RawGraph24x48, usb_2500us, 2500)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
