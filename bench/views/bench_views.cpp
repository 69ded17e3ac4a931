// Painting of the two sensor views for the largest product, 142 TX x 80 RX,
// into an off-screen image the size of the dialog. Both views repaint on the
// GUI thread as often as every 80 ms, so a paint must take a small fraction
// of that.
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "views/Graph.h"
#include "views/RawGraph.h"
#include "views/SensorFrame.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

constexpr double kTickMs = 80.0;

// A busy frame: every cell a different grey, ten touches on the sensor.
// Sized for the threshold frame, the larger of the two.
SensorFrame largestProduct()
{
    SensorFrame frame;
    frame.columns = 142;
    frame.rows = 80;
    frame.bytes.resize((142 + 1) * (80 + 2));
    for (size_t i = 0; i < frame.bytes.size(); ++i)
        frame.bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 80 * 3) % 256);
    for (int n = 0; n < 10; ++n)
        frame.touches.push_back({static_cast<std::int16_t>(400 * n), static_cast<std::int16_t>(4095 - 400 * n)});
    return frame;
}

template <class View>
void paintInto(benchmark::State &bench)
{
    View view;
    // The tick would read frames from a controller; only the paint is measured.
    for (QTimer *timer : view.template findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    view.showFrame(largestProduct());
    QImage image(830, 685, QImage::Format_ARGB32_Premultiplied);
    double totalMs = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&image);
        view.paintView(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double msPerPaint = bench.iterations() ? totalMs / static_cast<double>(bench.iterations()) : 0;
    bench.counters["ms_per_paint"] = msPerPaint;
    bench.counters["pct_of_80ms_tick"] = msPerPaint / kTickMs * 100.0;
}

void BM_RawGraphPaint142x80(benchmark::State &bench) { paintInto<RawGraph>(bench); }
void BM_GraphPaint142x80(benchmark::State &bench) { paintInto<Graph>(bench); }

BENCHMARK(BM_RawGraphPaint142x80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPaint142x80)->Unit(benchmark::kMillisecond);

int sentWith(std::uint8_t command)
{
    int count = 0;
    for (const SimReport &r : simController().setFeatureLog())
        count += r[1] == command ? 1 : 0;
    return count;
}

// The threshold graph streaming from the largest sensor at a real
// controller's pace, 2.5 ms a report: one frame is 184 reports and the
// touches, almost half a second. Reported: the longest single pass of the GUI
// thread's event loop (a frame's delivery and paint included), the frames
// that arrived, and how long a threshold set meanwhile took to reach the
// controller (at most the frame already on its way).
void BM_GraphStreamingLargestSensor(benchmark::State &bench)
{
    constexpr std::uint8_t kCmdSetThreshold = 0x04;
    constexpr std::uint8_t kFrameThreshold = 'R';
    constexpr qint64 kStreamMs = 2000;
    SimConfig config;
    config.product = SimProduct::KVB;
    config.latencyUs = 2500;
    simController().reset(config);
    ControllerThread::instance().runAndWait([] {
        ReadStatus();
        ControllerState::instance().connected = 1;
    });
    for (auto _ : bench) {
        simController().clearTransferLog();
        double longestPassMs = 0;
        auto pass = [&longestPassMs] {
            QElapsedTimer one;
            one.start();
            QCoreApplication::processEvents();
            longestPassMs = std::max(longestPassMs, static_cast<double>(one.nsecsElapsed()) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        Graph graph;
        graph.show();
        QElapsedTimer streaming;
        streaming.start();
        while (streaming.elapsed() < kStreamMs)
            pass();
        graph.minusButton()->click();
        QElapsedTimer waiting;
        waiting.start();
        while (sentWith(kCmdSetThreshold) == 0 && waiting.elapsed() < 5000)
            pass();
        bench.counters["threshold_wait_ms"] = static_cast<double>(waiting.nsecsElapsed()) / 1e6;
        bench.counters["longest_gui_pass_ms"] = longestPassMs;
        bench.counters["frames_asked"] = sentWith(kFrameThreshold);
        graph.close();
    }
    ControllerThread::instance().waitIdle();
}

BENCHMARK(BM_GraphStreamingLargestSensor)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
