#pragma once

#include "views/BrokenLineVerdict.h"
#include "views/SensorFrame.h"

#include <functional>
#include <string>

// The broken-line test as the Raw Graph's "Test TP" runs it, a step a tick
// apart as the view's timer takes them: test drive 1; status reads until the
// controller has a test frame ready; the first test frame; test drive 2;
// status reads again; the second test frame; the verdict on the two.
//
// The view waits for the frame as long as it stays open; here a controller
// that has no frame ready after a few seconds ends the test. Ending before
// the second frame was read switches the test drive back (drive 2), as the
// view does when it is closed in the middle of a test.
struct BrokenLineTestRun {
    enum class End {
        Judged,       // `verdict` holds the result
        Failed,       // a command failed; `failedStep` names it
        NeverReady,   // the controller never reported a test frame ready
        Interrupted,  // `interrupted` said so between two steps
        NoFrame,      // the frames could not be judged (no electrodes)
    };
    End end = End::Failed;
    std::string failedStep;
    BrokenLineVerdict verdict;
    // Judged: the Raw Graph's picture of the test, each crossing's rise
    // from the first test frame to the second.
    SensorFrame difference;
};

// Runs on a controller whose status was read. `interrupted` is asked before
// every step.
BrokenLineTestRun runBrokenLineTest(const std::function<bool()> &interrupted);

// The view's timer tick, and how long the test waits for a frame.
constexpr int kTestTickMs = 80;
constexpr int kFrameReadyWaitMs = 5000;
