// The firmware update's two costs: reading the server's reply for the
// largest image text accepted (367,616 characters), spaced as the server
// writes it and in one unspaced run, and a full programming
// run against the simulated controller, whose floor is the transfers times
// the per-transfer latency plus the fixed waits.
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/FirmwareProgramming.h"
#include "link/StatusCommands.h"
#include "link/Wait.h"
#include "sim/SimBackend.h"
#include "update/FetchFirmware.h"
#include "update/FirmwareTrailer.h"
#include "update/ReplyScanner.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kLargestTextBytes = (kMaxImageTextLength + 1) / 3; // 122,539 bytes
constexpr std::size_t kCurlChunk = 16384;                        // what libcurl hands over at once

void desktop(int &w, int &h)
{
    w = 1920;
    h = 1080;
}

std::vector<std::uint8_t> imageBytes(int count)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    unsigned x = 12345;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

std::string largestReply()
{
    std::vector<std::uint8_t> bytes = imageBytes(kLargestTextBytes - kTrailerSize);
    const TrailerMarker marker = placeholderTrailerMarker();
    bytes.insert(bytes.end(), marker.begin(), marker.end());
    std::uint8_t checksum[kTrailerChecksumSize];
    computeTrailerChecksum(bytes.data(), static_cast<int>(bytes.size()), checksum);
    bytes.insert(bytes.end(), checksum, checksum + kTrailerChecksumSize);
    static const char digits[] = "0123456789ABCDEF";
    std::string reply = "{\"data\":\"";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            reply += ' ';
        reply += digits[bytes[i] >> 4];
        reply += digits[bytes[i] & 15];
    }
    reply += "\"}";
    return reply;
}

void scan(ControllerState &state, const std::string &reply)
{
    resetReplyScanner();
    startServerReply(state);
    for (std::size_t at = 0; at < reply.size(); at += kCurlChunk)
        scanServerReply(state, reply.data() + at, std::min(kCurlChunk, reply.size() - at));
}

void BM_ScanReply(benchmark::State &st)
{
    ControllerState::setDesktopSizeSource(desktop);
    ControllerState &state = ControllerState::instance();
    const std::string reply = largestReply();
    for (auto _ : st) {
        scan(state, reply);
        benchmark::DoNotOptimize(state.serverTextLength);
    }
    if (state.serverTextLength != kMaxImageTextLength)
        st.SkipWithError("reply not read whole");
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * reply.size()));
}

void BM_DecodeImageText(benchmark::State &st)
{
    ControllerState &state = ControllerState::instance();
    scan(state, largestReply());
    for (auto _ : st) {
        const int decoded = decodeServerText(state);
        benchmark::DoNotOptimize(state.firmwareImage[decoded - 1]);
        if (!trailerIsValid(state.firmwareImage, decoded, placeholderTrailerMarker()))
            st.SkipWithError("trailer check failed");
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * state.serverTextLength);
}

// The same size check lets through a text whose hex digits come in one run
// without spaces; the decoder then has to find the end of that run from
// every third position. The trailer fails, but only after the decoding.
void BM_DecodeUnspacedImageText(benchmark::State &st)
{
    ControllerState &state = ControllerState::instance();
    scan(state, "{\"data\":\"" + std::string(kMaxImageTextLength, 'E') + "\"}");
    if (state.serverTextLength != kMaxImageTextLength)
        st.SkipWithError("reply not read whole");
    for (auto _ : st) {
        const int decoded = decodeServerText(state);
        benchmark::DoNotOptimize(state.firmwareImage[decoded - 1]);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * state.serverTextLength);
}

void BM_ProgramLargestImage(benchmark::State &st)
{
    const int latencyUs = static_cast<int>(st.range(0));
    const std::vector<std::uint8_t> image = imageBytes(kMaxImageLength);
    const FirmwareFetch fetch = [&image](ControllerState &state) {
        std::copy(image.begin(), image.end(), state.firmwareImage);
        state.firmwareLength = static_cast<int>(image.size());
        return 1;
    };
    // The simulated latency is a sleep; without this the kernel may add up
    // to 50 us of slack to each one, which would be measured as ours.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    SimController &sim = simController();
    sim.useVirtualClock(true);
    // The fixed waits take no time: they only move the controller's clock.
    setWaitFunction([](int ms) { simController().advanceClock(ms); });
    setDiagSink([](const std::string &) {});
    ControllerState::setDesktopSizeSource(desktop);

    double floorSeconds = 0;
    double spentSeconds = 0;
    long transfers = 0;
    for (auto _ : st) {
        st.PauseTiming();
        ControllerLink::instance().close();
        SimConfig config;
        config.latencyUs = latencyUs;
        sim.reset(config);
        ControllerState::instance().reset();
        if (ReadStatus() != 1)
            std::abort();
        sim.clearTransferLog();
        st.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const bool ok = programFirmware(ControllerState::instance(), fetch);
        spentSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok)
            st.SkipWithError("programming failed");
        transfers = sim.setFeatureCount() + sim.getFeatureCount();
        floorSeconds += transfers * latencyUs * 1e-6; // fixed waits: zero here
    }
    setWaitFunction({});
    setDiagSink({});
    st.counters["transfers"] = static_cast<double>(transfers);
    st.counters["floor_ms"] = floorSeconds * 1e3 / static_cast<double>(st.iterations());
    if (floorSeconds > 0)
        st.counters["over_floor_pct"] = (spentSeconds / floorSeconds - 1.0) * 100.0;
}

// The same number of transfers made straight on the simulated backend: what
// the machine itself adds to the latency floor.
void BM_BareTransfers(benchmark::State &st)
{
    const int latencyUs = static_cast<int>(st.range(0));
    const long transfers = st.range(1);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    ControllerLink::instance().close();
    SimController &sim = simController();
    SimConfig config;
    config.latencyUs = latencyUs;
    sim.reset(config);
    std::vector<HidInterfaceInfo> list;
    sim.listInterfaces(list);
    const HidHandle h = sim.openReadWrite(list.at(1).path);
    std::uint8_t report[64] = {3, 0x5C};
    double spentSeconds = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < transfers; i += 2) {
            report[0] = 3;
            report[1] = 0x5C;
            sim.setFeature(h, report, 64);
            sim.getFeature(h, report, 64);
        }
        spentSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    sim.close(h);
    const double floorSeconds = static_cast<double>(st.iterations()) * transfers * latencyUs * 1e-6;
    st.counters["over_floor_pct"] = (spentSeconds / floorSeconds - 1.0) * 100.0;
}

BENCHMARK(BM_ScanReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeImageText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUnspacedImageText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramLargestImage)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareTransfers)->Args({1000, 3976})->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
