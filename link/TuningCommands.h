#pragma once

#include <cstdint>
#include <functional>

class ControllerState;

// Tuning, data and area commands. Writes take their payload from
// ControllerState::instance(); reads decode into it. 1 or -1.
int SetTouchArea();
int StartCalibration();
int ReadCalibration();
int SetAreaMode(int mode);
int SetThreshold();
int WriteSettings();
int ReadFrame(std::uint8_t frame);
int ReadTouches();
bool SetTestMode(int mode);

// The settings write of a change the user made. The settings block carries
// the filter, layout, foil size and edge values together, so the
// controller's own are read first, in the same hold of the lock: `change`
// then sets the fields the user changed and says whether anything is left to
// send. Whatever another program set since the last read goes back as it
// is. Nothing is written after a failed read. 1, or -1 when the read or the
// write failed.
int WriteSettingsChange(const std::function<bool(ControllerState &)> &change);

constexpr std::uint8_t kFrameThreshold = 'R';
constexpr std::uint8_t kFrameRaw = 'S';
constexpr std::uint8_t kFrameTest = 'U';

// Number of bytes of frame f for the current electrode counts.
int frameByteCount(std::uint8_t frame);
