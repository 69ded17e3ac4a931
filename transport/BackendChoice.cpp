/*
 * Reads the record and replay options out of a program's arguments and turns them into the HID
 * backend the link uses for the rest of the run. takeBackendChoice removes the options and keeps
 * the paths, the speed and the first error. applyBackendChoice then loads and checks a replay,
 * wraps the current backend in a recorder, and chooses the result. Both backends made here live in
 * file-scope pointers until the program ends, and the later functions act only when the matching
 * one exists.
 */
#include "transport/BackendChoice.h"

#include "transport/ChosenBackend.h"
#include "transport/Diagnostics.h"
#include "transport/RecordingBackend.h"
#include "transport/ReplayBackend.h"
#include "transport/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef CTRL_PROGRAM_VERSION
// Written into a recording's header when the build defines no version.
#define CTRL_PROGRAM_VERSION "unknown"
#endif

namespace {

// Beyond these a replay is no longer the recorded session: a hundred times
// slower already turns a second into minutes.
constexpr double kSlowestReplay = 0.01;
constexpr double kFastestReplay = 1000;

// Only digits and dots pass the first test, so signs, exponents, spaces and words are refused
// before strtod runs; the whole text must then be consumed, which rejects "1.2.3" because strtod
// stops at the second dot. Example: "0.5" gives 0.5 and true, while "0.001" parses but is below
// 0.01 and gives false.
bool readSpeed(const std::string &text, double &speed)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char *end = nullptr;
    speed = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && speed >= kSlowestReplay && speed <= kFastestReplay;
}

// A program and its simulated twin make the same calls; another program
// (the window's recording given to the command-line program) does not, and
// would only end in a mismatch somewhere in the middle.
std::string withoutTwin(const std::string &program)
{
    const std::string twin = "_sim";
    // Example: "ctrltool_sim" becomes "ctrltool"; a name that is exactly "_sim" stays as it is,
    // because the name must be longer than the suffix.
    if (program.size() > twin.size() && program.compare(program.size() - twin.size(), twin.size(), twin) == 0)
        return program.substr(0, program.size() - twin.size());
    return program;
}

// The run's own backends live as long as the program: the link may call
// them up to its end.
RecordingBackend *recorder = nullptr;
ReplayBackend *replayer = nullptr;

} // namespace

BackendChoice takeBackendChoice(int &argc, char **argv)
{
    BackendChoice choice;
    bool speedGiven = false;
    // argv[0] stays in place; `kept` is where the next surviving argument is written, so argv is
    // compacted in place.
    int kept = argc > 0 ? 1 : 0;
    int i = kept;
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        // The "--" itself and everything after it are copied unchanged by the loop that follows
        // this one.
        if (argument == "--")
            break;
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (name != "--record" && name != "--replay" && name != "--replay-speed") {
            argv[kept++] = argv[i];
            continue;
        }
        std::string value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (i + 1 < argc)
            value = argv[++i];
        if (value.empty()) {
            // Only the first error is kept, but parsing goes on so every option is still removed
            // from argv.
            if (choice.error.empty())
                choice.error = name + " needs a value";
            continue;
        }
        // A repeated option overwrites the earlier value.
        if (name == "--record") {
            choice.recordPath = value;
        } else if (name == "--replay") {
            choice.replayPath = value;
        } else {
            speedGiven = true;
            if (!readSpeed(value, choice.replaySpeed) && choice.error.empty())
                choice.error = "--replay-speed " + shownText(value)
                               + " is not a speed from 0.01 to 1000 (1 keeps the recorded pauses)";
        }
    }
    for (; i < argc; ++i)
        argv[kept++] = argv[i];
    argc = kept;
    // kept never exceeds the original argc, so this writes at or before the original argv[argc]
    // slot and leaves the list null-terminated as main receives it.
    argv[kept] = nullptr;
    // Checked after the loop so that --replay may come before or after --replay-speed.
    if (choice.error.empty() && speedGiven && choice.replayPath.empty())
        choice.error = "--replay-speed goes with --replay";
    return choice;
}

bool applyBackendChoice(const BackendChoice &choice, const std::string &program, std::string &error)
{
    if (!choice.error.empty()) {
        error = choice.error;
        return false;
    }
    HidBackend *backend = nullptr;
    if (!choice.replayPath.empty()) {
        hidrec::Recording recording;
        std::string problem;
        if (!hidrec::loadRecording(choice.replayPath, recording, problem)) {
            error = "replay " + shownText(choice.replayPath) + ": " + problem;
            return false;
        }
        // Compared without the "_sim" suffix, so a recording made by "ctrltool_sim" replays in
        // "ctrltool" and the reverse.
        if (withoutTwin(recording.header.program) != withoutTwin(program)) {
            error = "replay " + shownText(choice.replayPath) + ": recorded by " + shownText(recording.header.program)
                    + ", not by " + program;
            return false;
        }
        // Held by the file-scope pointer and never deleted, because the link may call it until the
        // program ends.
        replayer = new ReplayBackend(std::move(recording), choice.replayPath, choice.replaySpeed);
        backend = replayer;
    }
    if (!choice.recordPath.empty()) {
        // Mode "w" empties an existing file before the recording starts.
        std::FILE *file = std::fopen(choice.recordPath.c_str(), "w");
        if (file == nullptr) {
            error = "record " + shownText(choice.recordPath) + ": " + std::strerror(errno);
            return false;
        }
        // With both options the recorder wraps the replay, so a replayed run is recorded again;
        // otherwise it wraps the linked backend.
        auto *recording = new RecordingBackend(backend ? *backend : hidBackend(), file, program,
                                               CTRL_PROGRAM_VERSION, "record " + shownText(choice.recordPath));
        // Not even the header went in (a device that takes nothing): better
        // no run at all than one whose recording is lost.
        if (!recording->problem().empty()) {
            recording->finish();
            error = recording->problem();
            delete recording;
            return false;
        }
        // After setup, failures go to the diagnostic output until a caller installs its own
        // reporter through setRecordingFailureReporter.
        recording->setFailureReporter([](const std::string &problem) {
            diag("%s; the recording stops here\n", problem.c_str());
        });
        recorder = recording;
        backend = recording;
    }
    // With neither option the chosen backend is left as it was.
    if (backend)
        chooseHidBackend(backend);
    return true;
}

bool setUpBackendFromArguments(int &argc, char **argv)
{
    // Only '/' counts as a separator: "/usr/bin/ctrltool" gives "ctrltool".
    std::string program = argc > 0 && argv[0] ? argv[0] : "ctrltool";
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos)
        program = program.substr(slash + 1);
    const BackendChoice choice = takeBackendChoice(argc, argv);
    std::string error;
    if (applyBackendChoice(choice, program, error))
        return true;
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return false;
}

bool replayChosen() { return replayer != nullptr; }

bool recordingChosen() { return recorder != nullptr; }

void setRecordingFailureReporter(std::function<void(const std::string &)> reporter)
{
    if (recorder)
        recorder->setFailureReporter(std::move(reporter));
}

bool finishRecording(std::string &problem)
{
    // A run without a recorder counts as finished; otherwise finish() decides.
    if (recorder == nullptr || recorder->finish())
        return true;
    problem = recorder->problem() + "; the recording is incomplete";
    return false;
}

// A run without a replay always counts as having followed it to its end.
bool replayFollowedToItsEnd() { return replayer == nullptr || replayer->endOfProgram(); }

void noteStopInRecording(int signal)
{
    if (recorder)
        recorder->noteStop(signal);
}

void setReplayStopRaiser(std::function<void(int)> raise)
{
    if (replayer)
        replayer->setStopRaiser(std::move(raise));
}

void setReplayStopCheck(std::function<bool()> stopAsked)
{
    if (replayer)
        replayer->setStopCheck(std::move(stopAsked));
}
