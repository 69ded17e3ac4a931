// How the window feels while a view streams frames from the controller at a
// real controller's pace: the main window polls once a second, Raw Graph or
// Graph streams, and a 10 ms probe timer on the GUI thread measures how late
// the event loop gets to it. Frames per second are set against what the
// link itself allows: 1 / (transfers per frame x time per transfer).
#include "app/MainDialog.h"
#include "sharing/ControllerThread.h"
#include "sim/SimBackend.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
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

// When each streamed frame left the controller: its first and its last
// block. A frame asked for inside the measured window may still be on the
// wire when the window ends; only the frames whose last block came inside
// the window were seen in it.
class FrameTimes {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameTimes(std::uint8_t frameLetter) : frameLetter_(frameLetter) {}

    // Runs on the controller thread, under the simulator's lock.
    void onReply(std::uint8_t command, int fetchIndex)
    {
        if (command != frameLetter_)
            return;
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (fetchIndex == 0 || frames_.empty())
            frames_.push_back({now, now});
        else
            frames_.back().last = now;
    }

    // Frames wholly inside [from, to]. Ask once no transfer runs any more.
    int within(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(frames_.begin(), frames_.end(), [&](const Frame &f) {
            return f.first >= from && f.last <= to;
        }));
    }

private:
    struct Frame {
        Clock::time_point first;
        Clock::time_point last;
    };
    const std::uint8_t frameLetter_;
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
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
    auto frameTimes = std::make_shared<FrameTimes>(frameLetter);
    config.replyOverride = [frameTimes](std::uint8_t command, int fetchIndex, SimReport &) {
        frameTimes->onReply(command, fetchIndex);
    };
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

        FrameTimes::Clock::time_point windowStart;
        FrameTimes::Clock::time_point windowEnd;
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
            windowStart = FrameTimes::Clock::now();
            sinceProbe.start();
            probe.start(kProbeMs);
            QEventLoop loop;
            QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
            loop.exec();
            windowEnd = FrameTimes::Clock::now();
            probe.stop();
        }
        const double seconds = std::chrono::duration<double>(windowEnd - windowStart).count();
        ControllerThread::instance().waitIdle();

        // Every frame asked for has ended by now, so the transfers the link
        // spent per frame count them all; the rate counts only those seen.
        const Transfers t = countTransfers(frameLetter);
        // Each status read is one request and one reply.
        const double frameTransfers =
            t.frames > 0 ? static_cast<double>(t.total - 2 * t.statusReads) / t.frames : 0;
        const int framesSeen = frameTimes->within(windowStart, windowEnd);
        const double fps = framesSeen / seconds;
        bench.counters["longest_stall_ms"] = longestLateMs;
        bench.counters["fps"] = fps;
        bench.counters["transfers_per_frame"] = frameTransfers;
        bench.counters["frame_interval_ms"] = framesSeen > 0 ? 1000.0 / fps : 0;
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
