// How long another program waits for the controller while the window
// streams: the main window and Graph read the 142 x 80 threshold frame at a
// real controller's pace (2,500 us per transfer, a frame in about 180
// transfers), and a second holder of the lock between programs, as
// ctrltool_cli takes it, asks for the controller 20 times at moments spread
// over the stream. The longest of the 20 waits is what a script waits at
// worst.
#include "app/MainDialog.h"
#include "sharing/ControllerLock.h"
#include "transport/ControllerLockName.h"
#include "sharing/ControllerThread.h"
#include "sim/SimBackend.h"
#include "views/Graph.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kTries = 20;
constexpr int kHoldMs = 30;

void BM_SecondHolderWhileGraphStreams(benchmark::State &bench, int latencyUs)
{
    QTemporaryDir workDir;
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(workDir.path());
    SimConfig config;
    config.product = SimProduct::KVB;
    config.latencyUs = latencyUs;
    // A controller of this run's own, so nothing else on the machine takes
    // part in the measurement.
    config.id = std::to_string(90000000 + ::getpid() % 10000000);
    const std::string lockPath = systemLockFile("sim-" + config.id);
    ControllerThread::instance().waitIdle();
    simController().reset(config);

    for (auto _ : bench) {
        MainDialog window;
        window.show();
        // The first contact (status, the start-up frame log, the ID) is one
        // job of two frames; the measurement starts once Graph streams.
        ControllerThread::instance().waitIdle();
        Graph graph;
        graph.show();
        std::atomic<bool> finished{false};
        double longestMs = 0, totalMs = 0;
        std::thread otherProgram([&] {
            for (int n = 0; n < kTries; ++n) {
                // Spread over the frames: between 50 and 480 ms apart.
                std::this_thread::sleep_for(std::chrono::milliseconds(50 + (n * 97) % 430));
                ControllerLock lock(lockPath);
                const auto asked = std::chrono::steady_clock::now();
                lock.take({});
                const double waitedMs = std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - asked)
                                            .count();
                longestMs = std::max(longestMs, waitedMs);
                totalMs += waitedMs;
                std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
                lock.release();
            }
            finished = true;
        });
        simController().clearTransferLog();
        const auto started = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (finished)
                loop.quit();
        });
        check.start(20);
        loop.exec();
        otherProgram.join();
        const double runMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        const int transfers = simController().setFeatureCount() + simController().getFeatureCount();
        bench.counters["longest_wait_ms"] = longestMs;
        bench.counters["mean_wait_ms"] = totalMs / kTries;
        // What a transfer really took on this machine, the other program's
        // holds taken out: a loaded machine stretches every job.
        const double transferMs = transfers > 0 ? (runMs - kTries * kHoldMs) / transfers : 0;
        bench.counters["transfer_ms"] = transferMs;
        // The waits are whole parts of the window's jobs, so they scale with
        // the transfer time: the longest wait at the nominal 2,500 us.
        bench.counters["longest_wait_nominal_ms"] =
            transferMs > 0 ? longestMs * (latencyUs / 1000.0) / transferMs : 0;
    }
    ControllerThread::instance().waitIdle();
    std::remove(lockPath.c_str());
    std::remove(ControllerLock::turnstilePath(lockPath).c_str());
    QDir::setCurrent(previousDir);
}

BENCHMARK_CAPTURE(BM_SecondHolderWhileGraphStreams, usb_2500us, 2500)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
