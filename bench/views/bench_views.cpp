// Painting of the two sensor views for the largest product, 142 TX x 80 RX,
// into an off-screen image the size of the dialog. Both views repaint on an
// 80 ms tick on the GUI thread, so a paint must take a small fraction of it.
#include "link/ControllerState.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cstdint>

namespace {

constexpr double kTickMs = 80.0;

// A busy frame: every cell a different grey, ten touches on the sensor.
void fillLargestProduct(ControllerState &state)
{
    state.txChannels = 142;
    state.rxChannels = 80;
    state.rxChannelsR = 80;
    for (int i = 0; i < kRawFrameSize; ++i)
        state.rawFrame[i] = static_cast<std::uint8_t>((i * 7 + i / 80 * 3) % 256);
    state.touchCount = 10;
    for (int n = 0; n < 10; ++n)
        state.touchList[n] = {static_cast<std::int16_t>(400 * n), static_cast<std::int16_t>(4095 - 400 * n)};
}

template <class View>
void paintInto(benchmark::State &bench)
{
    ControllerState &state = ControllerState::instance();
    fillLargestProduct(state);
    View view;
    // The tick would read frames from a controller; only the paint is measured.
    for (QTimer *timer : view.template findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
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

} // namespace

int main(int argc, char **argv)
{
    // Painting needs an application object but no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
