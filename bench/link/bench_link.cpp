// What the link adds over the bare transfers: one 142 x 80 threshold frame
// ('R', 184 reports) through ReadFrame, against the same request and
// fetches made straight on the simulated backend.
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "sim/SimBackend.h"

#include <benchmark/benchmark.h>

namespace {

// Hands ControllerState a fixed 1920 x 1080 desktop, so the benchmark never depends on a real
// screen.
void desktop(int &w, int &h)
{
    w = 1920;
    h = 1080;
}

// Each benchmark starts from a fresh simulated KVB controller and a reset ControllerState, then
// reads the status once; anything but 1 aborts, since no timing would mean anything without a
// working link.
void prepare()
{
    ControllerState::setDesktopSizeSource(desktop);
    // The link is closed before the simulator is reset, so it holds no handle into the controller
    // being replaced.
    ControllerLink::instance().close();
    SimConfig config;
    config.product = SimProduct::KVB;
    simController().reset(config);
    ControllerState::instance().reset();
    if (ReadStatus() != 1)
        std::abort();
}

void BM_ReadFrameThroughLink(benchmark::State &st)
{
    prepare();
    for (auto _ : st) {
        if (ReadFrame(kFrameThreshold) != 1)
            st.SkipWithError("ReadFrame failed");
        benchmark::DoNotOptimize(ControllerState::instance().rawFrame[100]);
    }
    st.counters["reports"] = 184;
}

void BM_BareTransfers(benchmark::State &st)
{
    prepare();
    // The bare loop opens the device itself, so the link's own handle is closed first.
    ControllerLink::instance().close();
    SimController &sim = simController();
    std::vector<HidInterfaceInfo> list;
    sim.listInterfaces(list);
    // at(1) throws when fewer than two interfaces are listed.
    const HidHandle h = sim.openReadWrite(list.at(1).path);
    std::uint8_t report[64] = {};
    // One 64-byte slot per report: 184 x 64 = 11,776 bytes.
    std::uint8_t frame[184 * 64];
    for (auto _ : st) {
        report[0] = 3;
        report[1] = 'R';
        sim.setFeature(h, report, 64);
        for (int block = 0; block < 184; ++block) {
            std::uint8_t *slot = frame + block * 64;
            // Each fetch carries the request's report number and command in its first two bytes,
            // as the request does.
            slot[0] = 3;
            slot[1] = 'R';
            if (sim.getFeature(h, slot, 64) != 64)
                st.SkipWithError("getFeature failed");
        }
        benchmark::DoNotOptimize(frame[100]);
    }
    sim.close(h);
    st.counters["reports"] = 184;
}

BENCHMARK(BM_ReadFrameThroughLink)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTransfers)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
