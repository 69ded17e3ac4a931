// ctrltool_usbsim [options] -- COMMAND [ARGS]
//
// Runs COMMAND (and whatever it starts) against simulated controllers that
// sit behind hidraw nodes, the way the real programs meet a plugged-in
// controller: enumeration through udev and sysfs, nodes opened by path,
// feature reports as hidraw ioctls. The controllers are described by
// "ctrlsim.conf" in the working directory, as for the _sim programs, and
// answered by the same device code. Ends with COMMAND's exit status.
#include "sim/SimConfigFile.h"
#include "sim/SimRequestLog.h"
#include "sim/usb/HidrawBench.h"

#include "settings/SettingsFile.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The spawned command gets this process's environment, so it inherits the LD_PRELOAD that
// restartPreloaded set and runs under the same testbed.
extern char **environ;

namespace {

constexpr const char *kPreload = "libumockdev-preload.so.0";
// Exit status for bad arguments and for any failure before COMMAND has run: a failed restart or a
// testbed that cannot start.
constexpr int kUsage = 2;

const char *kHelp =
    "usage: ctrltool_usbsim [--controllers N] [--bus N] [--vendor-interface N]\n"
    "                       [--application-id VID:PID] [--foreign VID:PID]...\n"
    "                       [--node-mode OCTAL] [--vendor-node-gone] -- COMMAND [ARGS]\n"
    "Runs COMMAND against the simulated controllers of ctrlsim.conf behind hidraw nodes.\n"
    "SIGUSR1 unplugs every controller, SIGUSR2 plugs them back in.\n";

// Written only by onSignal and read and cleared by the wait loop in main; 0 means nothing to
// forward, and a second signal before the loop looks overwrites the first.
std::atomic<int> forwardSignal{0};
std::atomic<bool> unplugAsked{false};
std::atomic<bool> replugAsked{false};

// Only records what arrived: unplugging, replugging and forwarding are done by the wait loop,
// outside the handler.
void onSignal(int signal)
{
    if (signal == SIGUSR1)
        unplugAsked = true;
    else if (signal == SIGUSR2)
        replugAsked = true;
    else
        forwardSignal = signal;
}

// Looks for the library among the mappings of this process: an LD_PRELOAD merely set in the
// environment does not load it into a process that is already running.
bool preloaded()
{
    // The preload must be in this process, not merely named in its
    // environment: the testbed is made through its redirections.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libumockdev-preload") != std::string::npos)
            return true;
    }
    return false;
}

// Starts this program again with the preload in front of everything else.
[[noreturn]] void restartPreloaded(char **argv)
{
    // Our preload goes in front of any that was already there, so "a.so" becomes
    // "libumockdev-preload.so.0:a.so".
    const char *before = std::getenv("LD_PRELOAD");
    std::string preload = kPreload;
    if (before && *before)
        preload += std::string(":") + before;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "ctrltool_usbsim: cannot start again under %s: %s\n", kPreload,
                 std::strerror(errno));
    std::exit(kUsage);
}

// The whole text must be a number within [low, high]: null, empty, "12x" or an out-of-range value
// give false and leave value untouched; with base 16 strtol also takes a "0x" prefix.
bool parseNumber(const char *text, int base, long low, long high, long &value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, base);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Reads "VID:PID" with both halves in hex up to FFFF, so "1a2b:3c4d" gives 0x1a2b and 0x3c4d;
// device is written only once both halves parse.
bool parseIdentity(const char *text, HidrawBenchLayout::Identity &device)
{
    if (!text)
        return false;
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return false;
    long vendor = 0;
    long product = 0;
    if (!parseNumber(std::string(text, colon).c_str(), 16, 0, 0xFFFF, vendor) ||
        !parseNumber(colon + 1, 16, 0, 0xFFFF, product))
        return false;
    device.vendorId = static_cast<std::uint16_t>(vendor);
    device.productId = static_cast<std::uint16_t>(product);
    return true;
}

struct Arguments {
    int controllers = -1;  // as ctrlsim.conf says; 0: only the devices that are not ours
    // Set only by a valid --application-id; applicationId then replaces the application identity
    // of every described controller.
    bool otherApplicationId = false;
    HidrawBenchLayout::Identity applicationId;
    HidrawBenchLayout layout;
    // COMMAND's words with a closing null pointer, the form posix_spawnp takes.
    std::vector<char *> command;
};

// False with what was wrong, for the line before the usage.
bool parseArguments(int argc, char **argv, Arguments &out, std::string &problem)
{
    // Only used to word the problem once an option fails to match or parse.
    static const char *const kTakeValue[] = {"--controllers", "--bus", "--vendor-interface",
                                             "--node-mode", "--application-id", "--foreign"};
    int i = 1;
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--")
            break;
        // Null when the option is the last argument, which makes every option that needs a value
        // fail.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        // Takes no value, so continue skips the ++i that steps over a consumed value.
        if (option == "--vendor-node-gone") {
            out.layout.vendorNodeGone = true;
            continue;
        }
        if (option == "--controllers" && parseNumber(value, 10, 0, 16, number)) {
            out.controllers = static_cast<int>(number);
        } else if (option == "--bus" && parseNumber(value, 10, 1, 999, number)) {
            out.layout.bus = static_cast<int>(number);
        } else if (option == "--vendor-interface" && parseNumber(value, 10, 0, 15, number)) {
            out.layout.vendorInterface = static_cast<int>(number);
        } else if (option == "--node-mode" && parseNumber(value, 8, 0, 07777, number)) {
            out.layout.nodeMode = static_cast<unsigned>(number);
        } else if (option == "--application-id" && parseIdentity(value, out.applicationId)) {
            out.otherApplicationId = true;
        } else if (option == "--foreign" && value) {
            HidrawBenchLayout::Identity device;
            if (!parseIdentity(value, device))
                return false;
            out.layout.foreign.push_back(device);
        } else {
            const bool known = std::find_if(std::begin(kTakeValue), std::end(kTakeValue),
                                            [&](const char *name) { return option == name; })
                               != std::end(kTakeValue);
            if (!known)
                problem = "unknown option " + option;
            else if (!value)
                problem = option + " needs a value";
            else
                problem = "bad value for " + option + ": " + value;
            return false;
        }
        // Steps over the value the option just used.
        ++i;
    }
    // The ++i skips "--"; without a "--", i is already argc and nothing is added, which ends in
    // "no command after --".
    for (++i; i < argc; ++i)
        out.command.push_back(argv[i]);
    out.command.push_back(nullptr);
    // More than the closing null means at least one word of COMMAND.
    if (out.command.size() > 1)
        return true;
    problem = "no command after --";
    return false;
}

// A negative count keeps the list from ctrlsim.conf; 0 keeps no controller, leaving only the
// foreign devices; N makes N copies of the first, so --controllers 3 gives units 0, 1 and 2 with
// ids simIdPlus(id, 0..2).
std::vector<SimConfig> describedControllers(const Arguments &arguments)
{
    std::vector<SimConfig> configs = loadSimConfigs("ctrlsim.conf");
    if (arguments.otherApplicationId) {
        for (SimConfig &config : configs) {
            config.appVendorId = arguments.applicationId.vendorId;
            config.appProductId = arguments.applicationId.productId;
        }
    }
    const int count = arguments.controllers;
    if (count < 0)
        return configs;
    if (count == 0)
        return {};
    const SimConfig first = configs.front();
    configs.clear();
    for (int k = 0; k < count; ++k) {
        SimConfig config = first;
        config.unit = k;
        config.id = simIdPlus(first.id, k);
        configs.push_back(config);
    }
    return configs;
}

// Shell convention: the exit code, or 128 plus the signal number, so a child ended by SIGTERM (15)
// gives 143; anything else gives 1.
int exitStatusOf(int waited)
{
    if (WIFEXITED(waited))
        return WEXITSTATUS(waited);
    if (WIFSIGNALED(waited))
        return 128 + WTERMSIG(waited);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Asked for, the usage is the answer, not a mistake.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    Arguments arguments;
    std::string problem;
    if (!parseArguments(argc, argv, arguments, problem)) {
        std::fprintf(stderr, "ctrltool_usbsim: %s\n", problem.c_str());
        std::fputs(kHelp, stderr);
        return kUsage;
    }
    // Checked after parsing, so bad usage is reported without a restart; the restarted process
    // parses the same arguments again.
    if (!preloaded())
        restartPreloaded(argv);

    HidrawBench bench(describedControllers(arguments), arguments.layout);
    std::string error;
    if (!bench.start(error)) {
        std::fprintf(stderr, "ctrltool_usbsim: %s\n", error.c_str());
        return kUsage;
    }

    // No SA_RESTART: a signal can interrupt waitpid, which the loop treats as a pass with nothing
    // to do. The child starts with these signals at their defaults, as exec resets caught
    // handlers.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        ::sigaction(signal, &action, nullptr);

    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, arguments.command[0], nullptr, nullptr, arguments.command.data(), environ);
    if (spawned != 0) {
        std::fprintf(stderr, "ctrltool_usbsim: cannot start %s: %s\n", arguments.command[0],
                     std::strerror(spawned));
        // 127 as a shell gives for a command it could not run.
        return 127;
    }

    int waited = 0;
    // Polls with WNOHANG rather than blocking, so follow() keeps the testbed up to date with the
    // controllers while COMMAND runs.
    for (;;) {
        const pid_t ended = ::waitpid(child, &waited, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            // In wait-status form, this reads back through exitStatusOf as an exit with status 1.
            waited = 1 << 8;
            break;
        }
        // SIGINT, SIGTERM and SIGHUP go to COMMAND instead of ending this program; the loop ends
        // only when COMMAND does.
        if (const int signal = forwardSignal.exchange(0))
            ::kill(child, signal);
        if (unplugAsked.exchange(false)) {
            // Only the controllers' state changes here; the follow() call below brings their
            // devices and nodes in line.
            for (SimController *controller : bench.controllers())
                controller->unplug();
        }
        if (replugAsked.exchange(false)) {
            for (SimController *controller : bench.controllers())
                controller->replug();
        }
        bench.follow();
        // A restart of a controller is seen within this: well inside the
        // time the programs give it (seconds).
        ::usleep(5000);
    }

    // Written after COMMAND has ended, and only when ctrlsim.conf names a SIM_REQUEST_LOG.
    const std::string log = SettingsFile("ctrlsim.conf").value("SIM_REQUEST_LOG");
    if (!log.empty())
        writeSimRequestLogs(log, bench.controllers());
    return exitStatusOf(waited);
}
