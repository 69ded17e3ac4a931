#pragma once

// How the controller's calibration steps map to the four targets of the
// calibration window. The two programs speak to controllers that number
// their steps differently, so each links its own mapping.

// The controller reports this step when the calibration has ended.
constexpr int kCalibrationFinished = 4;

// The target index (0..3) the controller asks for at `step`, or -1 when
// the step shows no target.
int calibrationTarget(int step);
