// Start-up as the user sees it: from exec of a window program to its main
// window mapped on an X server, with no controller attached (ctrltool:
// hidapi finds nothing) and with a simulated one (ctrltool_sim, at a real
// controller's pace). The server is a private Xvfb, and the window is seen
// through the server's own MapNotify event, so nothing in the program is
// instrumented. Goal: 200 ms or less. On a loaded machine the wall time
// mostly measures the wait for a core; the CPU time the program had used
// when its window was mapped (cpu_ms, every thread's) is the steadier figure.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kMainWindowTitle = "Korvia Controller";

std::string makeFolder(const char *what)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("ctrltool-") + what + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

pid_t spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
            posix_spawn_file_actions_t *actions = nullptr)
{
    std::vector<char *> argv;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

void endProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// A private X server for the whole run, and a connection to it that hears
// every top-level window being mapped.
class XServer {
public:
    XServer()
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        server_ = spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
                        {}, &actions);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string number;
        char c;
        pollfd wait{pipeFds[0], POLLIN, 0};
        while (::poll(&wait, 1, 10000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (number.empty())
            return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (display_ != nullptr)
            XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    }
    ~XServer()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
        endProcess(server_);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool ready() const { return display_ != nullptr; }
    const std::string &name() const { return name_; }

    void forgetEvents()
    {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    // Waits for a top-level window with `title` to be mapped, until
    // `deadline`. No window manager runs, so mapped is visible.
    bool waitForMappedWindow(const char *title, Clock::time_point deadline)
    {
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && hasTitle(event.xmap.window, title))
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(left.count()));
        }
    }

private:
    bool hasTitle(Window window, const char *title)
    {
        char *name = nullptr;
        const bool same = XFetchName(display_, window, &name) != 0 && name != nullptr
                          && std::strcmp(name, title) == 0;
        if (name != nullptr)
            XFree(name);
        return same;
    }

    pid_t server_ = -1;
    std::string name_;
    Display *display_ = nullptr;
};

XServer &server()
{
    static XServer instance;
    return instance;
}

// The CPU time every thread of `pid` has used so far, in seconds, from the
// scheduler's nanosecond counts.
double cpuTimeOf(pid_t pid)
{
    double total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long onCpuNs = 0;
        if (schedstat >> onCpuNs)
            total += static_cast<double>(onCpuNs) / 1e9;
    }
    return total;
}

struct Start {
    double seconds = -1;  // exec to the main window mapped; negative: never
    double cpuSeconds = 0;
};

// One start of `program` in a fresh working folder of its own.
Start startOnce(const char *program, const std::string &folder, const std::string &runtime)
{
    XServer &x = server();
    x.forgetEvents();
    const std::vector<std::string> environment = {
        "DISPLAY=" + x.name(), "QT_QPA_PLATFORM=xcb", "HOME=" + folder, "XDG_RUNTIME_DIR=" + runtime,
        "TMPDIR=" + runtime, "PATH=/usr/bin:/bin"};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn({program}, environment, &actions);
    ::posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        return {};
    const bool shown = x.waitForMappedWindow(kMainWindowTitle, start + std::chrono::seconds(20));
    const Clock::time_point seen = Clock::now();
    Start result;
    result.cpuSeconds = cpuTimeOf(pid);
    endProcess(pid);
    if (shown)
        result.seconds = std::chrono::duration<double>(seen - start).count();
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void startUp(benchmark::State &state, const char *program, const char *simConfig)
{
    if (!server().ready()) {
        state.SkipWithError("no private X server (Xvfb)");
        return;
    }
    const std::string folder = makeFolder("startup");
    const std::string runtime = makeFolder("runtime");
    if (folder.empty() || runtime.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    if (simConfig != nullptr)
        std::ofstream(folder + "/ctrlsim.conf") << simConfig << "SIM_ID=9" << ::getpid() << "00\n";
    // The first start reads the program and its libraries from the disk.
    startOnce(program, folder, runtime);
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (auto _ : state) {
        const Start run = startOnce(program, folder, runtime);
        if (run.seconds < 0) {
            state.SkipWithError("the main window was not mapped within 20 s");
            break;
        }
        state.SetIterationTime(run.seconds);
        times.push_back(run.seconds * 1000);
        cpuTimes.push_back(run.cpuSeconds * 1000);
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(runtime);
    if (times.empty())
        return;
    state.counters["min_ms"] = *std::min_element(times.begin(), times.end());
    state.counters["median_ms"] = median(times);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["cpu_ms"] = median(cpuTimes);
}

void BM_StartUpWithoutController(benchmark::State &state) { startUp(state, CTRLTOOL, nullptr); }
BENCHMARK(BM_StartUpWithoutController)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_StartUpWithSimulatedController(benchmark::State &state)
{
    // A full-speed device takes about a millisecond a transfer.
    startUp(state, CTRLTOOL_SIM, "SIM_PRODUCT=KVB\nSIM_LATENCY_US=1000\n");
}
BENCHMARK(BM_StartUpWithSimulatedController)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

} // namespace

BENCHMARK_MAIN();
