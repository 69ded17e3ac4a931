/*
 * Takes --record, --replay and --replay-speed out of the command line and installs the matching
 * HID backend. takeBackendChoice rewrites argv in place, keeping argv[0] and all other arguments
 * in their order. applyBackendChoice loads a replay backend and/or wraps a backend in a recording
 * one, then passes the result to chooseHidBackend. setUpBackendFromArguments runs the two in order
 * and prints any error under the program's base name.
 */
#include "link/BackendChoice.h"

#include "link/ChosenBackend.h"
#include "link/RecordingBackend.h"
#include "link/ReplayBackend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef CTRL_PROGRAM_VERSION
// The version written into recordings when the build defines none.
#define CTRL_PROGRAM_VERSION "unknown"
#endif

namespace {

constexpr double kFastestReplay = 1000;

bool readSpeed(const std::string &text, double &speed)
{
    // Only digits and dots are accepted, so strtod never sees signs, exponents, "inf" or leading
    // spaces; "2.5" passes, while "-1" and "1e2" fail.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char *end = nullptr;
    speed = std::strtod(text.c_str(), &end);
    // The parse must use the whole text: "1.2.3" stops at the second dot and fails. The bounds
    // reject "0" and anything above 1000.
    return end == text.c_str() + text.size() && speed > 0 && speed <= kFastestReplay;
}

} // namespace

BackendChoice takeBackendChoice(int &argc, char **argv)
{
    BackendChoice choice;
    bool speedGiven = false;
    // Starting at 1 leaves argv[0] in place.
    int kept = argc > 0 ? 1 : 0;
    int i = kept;
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        // "--" ends the scan; the second loop copies "--" itself and everything after it
        // unchanged.
        if (argument == "--")
            break;
        // Both "--replay=file" and "--replay file" are accepted. Names are compared exactly, so
        // "--recordx" is passed through untouched.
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
        // Covers "--replay=" and a trailing "--replay" with nothing after it. Only the first error
        // is kept, but the scan goes on so the other options are still removed.
        if (value.empty()) {
            if (choice.error.empty())
                choice.error = name + " needs a value";
            continue;
        }
        if (name == "--record") {
            choice.recordPath = value;
        } else if (name == "--replay") {
            choice.replayPath = value;
        } else {
            speedGiven = true;
            if (!readSpeed(value, choice.replaySpeed) && choice.error.empty())
                choice.error = "--replay-speed " + value + " is not a speed above 0 (1 keeps the recorded pauses)";
        }
    }
    for (; i < argc; ++i)
        argv[kept++] = argv[i];
    argc = kept;
    // Keeps argv null-terminated at its new length, like main's argv; kept is never larger than
    // the old argc, so that slot exists.
    argv[kept] = nullptr;
    // This check is made only when no earlier error was recorded, so the first problem is the one
    // reported.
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
            error = "replay " + choice.replayPath + ": " + problem;
            return false;
        }
        // Lives as long as the program: the link may call it up to the end.
        backend = new ReplayBackend(std::move(recording), choice.replayPath, choice.replaySpeed);
    }
    if (!choice.recordPath.empty()) {
        std::FILE *file = std::fopen(choice.recordPath.c_str(), "w");
        if (file == nullptr) {
            error = "record " + choice.recordPath + ": " + std::strerror(errno);
            return false;
        }
        // With both options, the recording wraps the replay, so replayed traffic is recorded; with
        // --record alone it wraps the default hidBackend().
        backend = new RecordingBackend(backend ? *backend : hidBackend(), file, program,
                                       CTRL_PROGRAM_VERSION);
    }
    // With neither option nothing is chosen and the default backend stays in use.
    if (backend)
        chooseHidBackend(backend);
    return true;
}

bool setUpBackendFromArguments(int &argc, char **argv)
{
    // Reduced to the base name: "/usr/bin/ctrltool" becomes "ctrltool".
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
