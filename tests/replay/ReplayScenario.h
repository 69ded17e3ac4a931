#pragma once

#include "transport/ChosenBackend.h"
#include "transport/HidRecording.h"
#include "transport/RecordingBackend.h"
#include "transport/ReplayBackend.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// A recording kept under tests/replay/recordings, replayed in this process
// through the link and whatever runs above it. With CTRL_RECORD_REPLAYS=1 in
// the environment the test first makes the recording again from the
// simulated controller it describes, so a change of the protocol is one run
// away from new recordings.
inline std::string recordingPath(const std::string &name)
{
    return std::string(RECORDINGS_DIR) + "/" + name;
}

inline bool remakingRecordings()
{
    const char *flag = std::getenv("CTRL_RECORD_REPLAYS");
    return flag != nullptr && std::string(flag) == "1";
}

// What a replay left: the scenario's account of what the user saw, the
// messages the replay gave, and whether it answered every recorded call.
struct ReplayRun {
    std::string seen;
    std::string recordedSeen;  // what the simulated controller showed, when remade
    std::string messages;
    bool finished = false;
    bool ended = false;
};

// Runs `scenario` on a replay of `recording` (first recording it from the
// simulated controller `config` when remaking).
inline ReplayRun replayScenario(const std::string &recording, const SimConfig &config,
                                const std::function<std::string()> &scenario,
                                const std::string &program = "replay_tests")
{
    const std::string path = recordingPath(recording);
    ReplayRun run;
    if (remakingRecordings()) {
        resetWorld(config);
        std::FILE *file = std::fopen(path.c_str(), "w");
        EXPECT_NE(file, nullptr) << path;
        if (file != nullptr) {
            RecordingBackend recorder(simController(), file, program, "1.8");
            chooseHidBackend(&recorder);
            run.recordedSeen = scenario();
            ControllerLink::instance().close();
            chooseHidBackend(nullptr);
        }
    }

    // The simulated controller is left without its cable: whatever reached it
    // instead of the replay would fail.
    SimConfig unplugged;
    unplugged.startUnplugged = true;
    resetWorld(unplugged);
    hidrec::Recording loaded;
    std::string error;
    EXPECT_TRUE(hidrec::loadRecording(path, loaded, error)) << path << ": " << error;
    ReplayBackend replay(std::move(loaded), recording);
    replay.setReporter([&run](const std::string &line) { run.messages += line; });
    chooseHidBackend(&replay);
    run.seen = scenario();
    ControllerLink::instance().close();
    chooseHidBackend(nullptr);
    run.finished = replay.finished();
    run.ended = replay.ended();
    return run;
}
