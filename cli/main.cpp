#include "cli/CliRun.h"
#include "cli/ExitStatus.h"
#include "cli/ProgramVariant.h"
#include "cli/StopRequest.h"
#include "history/HistoryPlace.h"
#include "transport/BackendChoice.h"
#include "transport/Diagnostics.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace {

std::atomic<bool> stopAsked{false};
std::atomic<int> stopSignal{0};
std::atomic<bool> stopNoted{false};

void askToStop(int signal)
{
    stopSignal = signal;
    stopAsked = true;
    passStopOn(signal);
}

// Asked by the command between its steps and before every transfer: the
// first time it says yes is where a recording notes the stop.
bool interrupted()
{
    const bool asked = stopAsked.load();
    if (asked && !stopNoted.exchange(true))
        noteStopInRecording(stopSignal.load());
    return asked;
}

// Ctrl-C, the end of a production line's time limit, a closed terminal or
// a logout: the command ends at its next transfer to the controller (a
// firmware programming at its end), putting the controller back (a test
// drive left on) on the way. No SA_RESTART: a read or a wait in progress
// returns early to look.
//
// A reader that went away (`| tee log` ended by the same Ctrl-C, or the
// parent of an --all run killed) costs the lines written after it, not the
// command: without SIGPIPE a write fails and the run goes on.
void watchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Started with a hangup ignored (nohup), the command outlives its
    // terminal as asked.
    for (const int signal : {SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

std::string baseName(const char *path)
{
    const std::string text = path != nullptr ? path : "ctrltool_cli";
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace

int main(int argc, char **argv)
{
    // A file size limit (ulimit -f) would kill the program in the middle of
    // a command; ignored, a write past it fails like one on a full disk and
    // takes that path: a message and its status.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!setUpBackendFromArguments(argc, argv))
        return ExitBadInput;
    if (replayChosen())
        leaveHistoryAlone();
    // Said once at the end, with the status it gives.
    setRecordingFailureReporter([](const std::string &) {});
    setReplayStopCheck([] { return stopAsked.load(); });
    // A recorded stop comes back at the point the signal came.
    setReplayStopRaiser([](int signal) {
        stopSignal = signal;
        stopAsked = true;
    });
    // Standard output carries the results; the link's diagnostic lines
    // ("copy tmp bin OK", a device that would not open) go with the progress.
    setDiagSink([](const std::string &line) {
        std::cerr << line;
        std::cerr.flush();
    });
    watchStopSignals();

    const CliContext context{std::cout, std::cerr, baseName(argc > 0 ? argv[0] : nullptr),
                             interrupted, std::string()};
    int status = runCli(std::vector<std::string>(argv + 1, argv + argc), context);
    std::cout.flush();
    afterCommand();
    // A replay is a witness: a program that did not do what the recording
    // holds, to its last entry, did not repeat the recorded run. Refused
    // input never started the run, so there is nothing to compare.
    if (status != ExitBadInput && !replayFollowedToItsEnd())
        status = ExitFailed;
    // A recording is made to be sent to support: one that lost lines must
    // not look like a good run. A failure of the command itself keeps its
    // more telling status.
    std::string problem;
    if (!finishRecording(problem)) {
        std::cerr << context.program << ": " << problem << '\n';
        if (status == ExitSuccess || status == ExitBrokenLines)
            status = ExitFailed;
    }
    return status;
}
