// A firmware update of a small image, recorded from the simulated controller
// and replayed through the programming sequence of the program this test is
// linked for (the main or the legacy variant; CMake names the recording).
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/FirmwareProgramming.h"
#include "link/StatusCommands.h"
#include "link/Wait.h"
#include "tests/replay/ReplayScenario.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char *stageName(ProgrammingStage stage)
{
    switch (stage) {
    case ProgrammingStage::Restart: return "restart";
    case ProgrammingStage::Download: return "download";
    case ProgrammingStage::Write: return "write";
    case ProgrammingStage::ReadBack: return "read back";
    case ProgrammingStage::Copy: return "copy";
    }
    return "?";
}

// The poll that finds the controller, the update with its stages as the
// progress window names them, the outcome codes and the diagnostic lines,
// and the poll after it.
std::string smallUpdate()
{
    ControllerState &state = ControllerState::instance();
    std::string seen;
    if (ReadStatus() < 1)
        return "no controller";
    const FirmwareFetch fetch = [](ControllerState &s) {
        std::fill(std::begin(s.firmwareImage), std::end(s.firmwareImage), 0xEE);
        for (int i = 0; i < 600; ++i)
            s.firmwareImage[i] = static_cast<std::uint8_t>(i * 7 + 3);
        s.firmwareLength = 600;
        return 1;
    };
    const bool programmed = programFirmware(state, fetch, [&seen](ProgrammingStage stage, int done, int) {
        if (done == 0)
            seen += std::string("stage ") + stageName(stage) + "\n";
    });
    seen += std::string(programmed ? "programmed" : "failed") + ", status "
            + std::to_string(state.updateStatus) + " detail " + std::to_string(state.updateDetail) + "\n";
    for (const std::string &line : capturedDiagLines())
        if (line.find("copy tmp bin OK") != std::string::npos)
            seen += line;
    // The controller restarts into its new firmware; the window's poll finds
    // it again within a few seconds.
    bool answers = false;
    for (int poll = 0; poll < 5 && !answers; ++poll) {
        waitMs(1000);
        answers = ReadStatus() > 0;
    }
    seen += answers ? "answers after the update\n" : "silent after the update\n";
    return seen;
}

TEST(Replay, FirmwareUpdateOfASmallImageEndsAsRecorded)
{
    // The one product both programs serve; the older controllers restart
    // into the loader that cannot be asked for its version.
    SimConfig config;
    config.product = SimProduct::KVB;
    config.fixedLoader = FIXED_LOADER;
    const ReplayRun run = replayScenario(UPDATE_RECORDING, config, smallUpdate);
    EXPECT_EQ(run.seen, "stage restart\nstage download\nstage write\nstage read back\nstage copy\n"
                        "programmed, status 64 detail 0\ncopy tmp bin OK\nanswers after the update\n");
    EXPECT_TRUE(run.finished) << run.messages;
    EXPECT_EQ(run.messages, "");
}

} // namespace
