#include "cli/StopRequest.h"

#include "link/ControllerLink.h"

#include <array>
#include <atomic>
#include <csignal>

namespace {
// Held and asked on the one thread that runs the command.
int holds = 0;

// One slot per run: more than the controllers anyone attaches to one
// machine. A slot is emptied before its run is reaped, so a number
// the system gives to a new process is never signalled.
std::array<std::atomic<pid_t>, 256> runs{};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read from a signal handler");
} // namespace

void passStopOn(int signal)
{
    // The signal is noted before the table is read, and a run is entered
    // before the note is read: one of the two sides always sees the other.
    stopSignal = signal;
    for (const std::atomic<pid_t> &run : runs) {
        const pid_t pid = run.load();
        if (pid > 0)
            ::kill(pid, signal);
    }
}

StopPassedOn::StopPassedOn(pid_t run)
{
    for (std::size_t k = 0; k < runs.size(); ++k) {
        pid_t empty = 0;
        if (runs[k].compare_exchange_strong(empty, run)) {
            slot_ = static_cast<int>(k);
            break;
        }
    }
    if (const int signal = stopSignal.load())
        ::kill(run, signal);
}

StopPassedOn::~StopPassedOn()
{
    if (slot_ >= 0)
        runs[static_cast<std::size_t>(slot_)] = 0;
}

StopRequest::StopRequest(const CliContext &context)
    : interrupted_(context.interrupted),
      context_{context.out, context.err, context.program, [this] { return asked(); },
               context.device}
{
    ControllerLink::setStopCheck([this] { return holds == 0 && asked(); });
}

StopRequest::~StopRequest() { ControllerLink::setStopCheck({}); }

bool StopRequest::asked() const
{
    if (!seen_ && interrupted_ && interrupted_())
        seen_ = true;
    return seen_;
}

StopHold::StopHold() { ++holds; }

StopHold::~StopHold() { --holds; }
