#include "sim/SimController.h"

#include "sim/SimWire.h"

#include <algorithm>

// Calibration and the touch area: the four-target calibration run as
// ReadCalibration reports it, and the area and its mode as the device keeps
// them.

namespace {

// One target after the other, progress in steps of 10 to 150.
constexpr int kCalibrationSteps[] = {1, 2, 3, 10};
constexpr int kTargets = 4;
constexpr int kCalibrationFinished = 4;
constexpr int kProgressStep = 10;
constexpr int kProgressComplete = 150;
constexpr int kReadsPerTarget = kProgressComplete / kProgressStep + 1;

// The controller keeps the area on 0..4095.
constexpr int kAreaScale = 4095;

// The program reads an area value back as v * screen / 4095, truncated, so
// rounding up here makes a written pixel value read back unchanged.
int pixelToScale(int pixel, int screen)
{
    const std::int64_t scaled = (static_cast<std::int64_t>(pixel) * kAreaScale + screen - 1) / screen;
    return static_cast<int>(std::clamp<std::int64_t>(scaled, 0, kAreaScale));
}

}  // namespace

void SimController::startCalibration()
{
    calibrating_ = true;
    calibrationReads_ = 0;
}

// Each read moves the run on by one progress step.
SimReport SimController::calibrationReply()
{
    SimReport r{};
    int step = 0;
    int progress = 0;
    if (calibrating_) {
        const int target = calibrationReads_ / kReadsPerTarget;
        if (target < kTargets) {
            step = kCalibrationSteps[target];
            progress = (calibrationReads_ % kReadsPerTarget) * kProgressStep;
            ++calibrationReads_;
        } else {
            step = kCalibrationFinished;
        }
    }
    r[1] = static_cast<std::uint8_t>(step);
    putBe16(r, 2, progress);
    return r;
}

void SimController::storeArea(const SimReport &request)
{
    settings_.areaMode = static_cast<std::int8_t>(request[2]);
    const int width = be16(request, 3);
    const int height = be16(request, 5);
    // Without a screen size the pixels mean nothing; the old area stays.
    if (width > 0) {
        settings_.areaLeft = pixelToScale(be16(request, 7), width);
        settings_.areaRight = pixelToScale(be16(request, 9), width);
    }
    if (height > 0) {
        settings_.areaTop = pixelToScale(be16(request, 11), height);
        settings_.areaBottom = pixelToScale(be16(request, 13), height);
    }
}

void SimController::storeAreaMode(std::uint8_t mode)
{
    settings_.areaMode = static_cast<std::int8_t>(mode);
}
