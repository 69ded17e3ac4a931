// The cost of one feature report on the path every user runs: the real
// hidapi backend, its hidraw ioctls, against a simulated controller behind a
// hidraw node. Beside it the same reports on the simulator's seam, the path
// of every other test and demo.
//
// The hidraw figure includes umockdev: its preload turns each ioctl into a
// round trip over a Unix socket to ctrltool_usbsim, which answers on its
// testbed's thread. A real controller's report takes 1-3 ms on the bus;
// what this measures is the program's side plus that socket, not USB.
//
// The program starts itself again under ctrltool_usbsim, in a scratch
// folder, so no ctrlsim.conf of the working directory adds latency.
#include "link/HidBackend.h"
#include "sim/SimController.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::size_t kReport = 64;
constexpr std::uint8_t kStatus = 0x50;
constexpr std::uint8_t kThresholdFrame = 'R';
constexpr int kFrameReports = 184;  // a 142 x 80 threshold frame

HidHandle openVendorCollection(HidBackend &backend)
{
    std::vector<HidInterfaceInfo> interfaces;
    if (!backend.listInterfaces(interfaces))
        return kInvalidHid;
    for (const HidInterfaceInfo &info : interfaces) {
        if (info.usagePage == 0xFF00 && info.usage == 1)
            return backend.openReadWrite(info.path);
    }
    return kInvalidHid;
}

// A status request and its reply: two reports.
void statusRequests(benchmark::State &st, HidBackend &backend)
{
    const HidHandle h = openVendorCollection(backend);
    if (h == kInvalidHid) {
        st.SkipWithError("no controller");
        return;
    }
    std::uint8_t report[kReport] = {};
    for (auto _ : st) {
        std::memset(report, 0, sizeof report);
        report[0] = 3;
        report[1] = kStatus;
        if (!backend.setFeature(h, report, kReport))
            st.SkipWithError("set-feature failed");
        report[0] = 3;
        if (backend.getFeature(h, report, kReport) != kReport)
            st.SkipWithError("get-feature failed");
        benchmark::DoNotOptimize(report[5]);
    }
    backend.close(h);
    st.SetItemsProcessed(st.iterations() * 2);
}

// A frame: one request, then the replies one after another.
void frameRequests(benchmark::State &st, HidBackend &backend)
{
    const HidHandle h = openVendorCollection(backend);
    if (h == kInvalidHid) {
        st.SkipWithError("no controller");
        return;
    }
    std::uint8_t report[kReport] = {};
    for (auto _ : st) {
        std::memset(report, 0, sizeof report);
        report[0] = 3;
        report[1] = kThresholdFrame;
        backend.setFeature(h, report, kReport);
        for (int block = 0; block < kFrameReports; ++block) {
            report[0] = 3;
            report[1] = kThresholdFrame;
            if (backend.getFeature(h, report, kReport) != kReport)
                st.SkipWithError("get-feature failed");
        }
        benchmark::DoNotOptimize(report[10]);
    }
    backend.close(h);
    st.SetItemsProcessed(st.iterations() * (kFrameReports + 1));
}

SimController &seam()
{
    static SimController *controller = [] {
        SimConfig config;
        config.product = SimProduct::KVB;
        config.keepRequestLog = false;
        return new SimController(config);
    }();
    return *controller;
}

void BM_StatusOnHidraw(benchmark::State &st) { statusRequests(st, hidBackend()); }
void BM_StatusOnSeam(benchmark::State &st) { statusRequests(st, seam()); }
void BM_FrameOnHidraw(benchmark::State &st) { frameRequests(st, hidBackend()); }
void BM_FrameOnSeam(benchmark::State &st) { frameRequests(st, seam()); }

// Wall time: most of a hidraw report's time is spent in the usbsim's
// process, which the CPU time of this one does not see.
BENCHMARK(BM_StatusOnHidraw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StatusOnSeam)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FrameOnHidraw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FrameOnSeam)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Starts this program again under ctrltool_usbsim with one KVB controller.
void restartUnderUsbsim(int argc, char **argv)
{
    char folder[] = "/tmp/bench_hidraw.XXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0) {
        std::perror("bench_hidraw: scratch folder");
        std::exit(1);
    }
    if (std::FILE *conf = std::fopen("ctrlsim.conf", "w")) {
        std::fputs("SIM_PRODUCT=KVB\n", conf);
        std::fclose(conf);
    }
    ::setenv("CTRL_BENCH_HIDRAW_FOLDER", folder, 1);
    std::vector<char *> arguments = {const_cast<char *>(CTRLTOOL_USBSIM), const_cast<char *>("--"),
                                     const_cast<char *>("/proc/self/exe")};
    // /proc/self/exe would name the usbsim by then: pass our own path.
    static std::string self;
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        self.assign(path, static_cast<std::size_t>(length));
        arguments[2] = self.data();
    }
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(CTRLTOOL_USBSIM, arguments.data());
    std::perror("bench_hidraw: " CTRLTOOL_USBSIM);
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("UMOCKDEV_DIR"))
        restartUnderUsbsim(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (const char *folder = std::getenv("CTRL_BENCH_HIDRAW_FOLDER")) {
        std::remove((std::string(folder) + "/ctrlsim.conf").c_str());
        ::rmdir(folder);
    }
    return 0;
}
