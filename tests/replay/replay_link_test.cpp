// Recordings of the window's controller jobs replayed through the link in
// this process: the status poll across an unplug and a replug, and a
// calibration run.
#include "app/StatusShown.h"
#include "link/ControllerLink.h"
#include "sharing/ControllerSnapshot.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "link/Wait.h"
#include "tests/replay/ReplayScenario.h"
#include "views/FrameCsv.h"
#include "views/SensorFrame.h"

#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

ControllerState &state() { return ControllerState::instance(); }

// The poll the main window runs once a second, and the report rate label it
// shows afterwards.
std::string pollOnce()
{
    ControllerState &s = state();
    const bool answered = ReadStatus() > 0;
    if (s.connected && !answered)
        forgetLostController(s);
    else if (!s.connected && answered)
        s.connected = 1;
    return reportRateText(snapshotOf(s)).toStdString();
}

std::string statusPolls()
{
    std::string shown;
    for (int second = 0; second < 6; ++second) {
        shown += pollOnce() + "\n";
        waitMs(kStatusPollIntervalMs);
    }
    return shown;
}

// The Raw Graph's ticks: frame and touches read together, the picture's
// cells as Save writes them, and where the touch dot is drawn.
std::string frameStream()
{
    if (ReadStatus() < 1)
        return "no controller";
    std::string shown;
    for (int tick = 0; tick < 3; ++tick) {
        if (ReadFrame(kFrameRaw) < 1 || ReadTouches() < 1)
            return shown + "read failed";
        const SensorFrame frame = copyRawFrame(state());
        shown += "frame " + std::to_string(tick) + ", " + std::to_string(frame.touches.size())
                 + " touch(es)";
        for (const TouchPoint &touch : frame.touches)
            shown += " at " + std::to_string(touch.x) + "," + std::to_string(touch.y);
        shown += "\n" + rawFrameCsv(frame);
        waitMs(250);
    }
    return shown;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The calibration window's controller side: touch reporting off, the run
// started, its progress read until the controller says it is finished, touch
// reporting back on.
std::string calibration()
{
    constexpr int kFinished = 4;
    std::string shown;
    if (ReadStatus() < 1)
        return "no controller";
    state().usbEnabled = 0;
    SetTouchEnable();
    StartCalibration();
    int lastStep = -1;
    for (int read = 0; read < 100; ++read) {
        if (ReadCalibration() < 1)
            return shown + "read failed";
        if (state().calStep != lastStep) {
            lastStep = state().calStep;
            shown += "step " + std::to_string(lastStep) + "\n";
        }
        if (lastStep == kFinished)
            break;
    }
    shown += "last progress " + std::to_string(state().calProgress) + "\n";
    state().usbEnabled = 1;
    SetTouchEnable();
    return shown;
}

TEST(Replay, StatusPollShowsTheUnplugAndTheReplugAsRecorded)
{
    SimConfig config;
    config.unplugAfterMs = 2500;
    config.replugAfterMs = 4500;
    const ReplayRun run = replayScenario("status_unplug_replug.rec", config, statusPolls);
    EXPECT_EQ(run.seen, "120 FPS\n120 FPS\n120 FPS\nN/A\nN/A\n120 FPS\n");
    EXPECT_TRUE(run.finished) << run.messages;
    EXPECT_EQ(run.messages, "");
}

TEST(Replay, FrameStreamShowsTheRecordedFramesAndTouches)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Moving;
    const ReplayRun run = replayScenario("frame_stream_kvm.rec", config, frameStream);
    const std::string expectedPath = recordingPath("frame_stream_kvm.out");
    if (remakingRecordings())
        std::ofstream(expectedPath, std::ios::binary) << run.recordedSeen;
    const std::string expected = fileText(expectedPath);
    // Three frames of the smallest product, 48 RX lines each, a moving touch.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3 * (1 + 48));
    EXPECT_EQ(expected.find("frame 0, 0 touch"), std::string::npos) << "the touch is on the foil";
    EXPECT_EQ(run.seen, expected);
    EXPECT_TRUE(run.finished) << run.messages;
    EXPECT_EQ(run.messages, "");
}

TEST(Replay, CalibrationRunsThroughItsStepsAsRecorded)
{
    const ReplayRun run = replayScenario("calibration.rec", SimConfig{}, calibration);
    EXPECT_EQ(run.seen, "step 1\nstep 2\nstep 3\nstep 10\nstep 4\nlast progress 0\n");
    EXPECT_TRUE(run.finished) << run.messages;
    EXPECT_EQ(run.messages, "");
}

} // namespace
