#include "cli/BrokenLineTest.h"

#include "cli/StopRequest.h"

#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "link/Wait.h"
#include "views/RiseDifference.h"
#include "views/SensorFrame.h"

#include <algorithm>

namespace {

// SetTestMode values: the controller's sensor test drive, on and back.
constexpr int kTestDriveFirst = 1;
constexpr int kTestDriveSecond = 2;

using End = BrokenLineTestRun::End;

BrokenLineTestRun ended(End end, std::string step = {})
{
    BrokenLineTestRun run;
    run.end = end;
    run.failedStep = std::move(step);
    return run;
}

// Status reads a tick apart until the controller has a test frame ready:
// true then, otherwise false with how the test ends.
bool waitForTestFrame(const std::function<bool()> &interrupted, End &end)
{
    const ControllerState &state = ControllerState::instance();
    for (int waited = 0; waited < kFrameReadyWaitMs; waited += kTestTickMs) {
        waitMs(kTestTickMs);
        if (interrupted && interrupted()) {
            end = End::Interrupted;
            return false;
        }
        if (ReadStatus() < 1) {
            end = End::Failed;
            return false;
        }
        if (state.frameReady)
            return true;
    }
    end = End::NeverReady;
    return false;
}

} // namespace

BrokenLineTestRun runBrokenLineTest(const std::function<bool()> &interrupted)
{
    ControllerState &state = ControllerState::instance();
    // The controller must not be left driving its test: every way out
    // before the second frame switches the drive back.
    auto abandon = [](End end, std::string step = {}) {
        const StopHold hold; // also when a signal ended the test
        SetTestMode(kTestDriveSecond);
        return ended(end, std::move(step));
    };

    if (!SetTestMode(kTestDriveFirst))
        return ended(End::Failed, "switching the test drive on (1)");

    End end = End::Failed;
    if (!waitForTestFrame(interrupted, end))
        return abandon(end, "reading the status for the first test frame");
    waitMs(kTestTickMs);
    if (interrupted && interrupted())
        return abandon(End::Interrupted);
    if (ReadFrame(kFrameTest) < 1)
        return abandon(End::Failed, "reading the first test frame");
    const SensorFrame first = copyRawFrame(state);
    if (!SetTestMode(kTestDriveSecond))
        return ended(End::Failed, "switching the test drive (2)");

    if (!waitForTestFrame(interrupted, end))
        return abandon(end, "reading the status for the second test frame");
    waitMs(kTestTickMs);
    if (interrupted && interrupted())
        return abandon(End::Interrupted);
    if (ReadFrame(kFrameTest) < 1)
        return ended(End::Failed, "reading the second test frame");
    const SensorFrame second = copyRawFrame(state);

    const std::optional<BrokenLineVerdict> verdict =
        judgeBrokenLines(first.bytes, second.bytes, second.columns, second.rows);
    if (!verdict)
        return ended(End::NoFrame);
    BrokenLineTestRun run;
    run.end = End::Judged;
    run.verdict = *verdict;
    run.difference = second;
    makeRiseDifference(run.difference.bytes.data(), first.bytes.data(),
                       int(std::min(run.difference.bytes.size(), first.bytes.size())));
    return run;
}
