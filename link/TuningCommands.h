#pragma once

#include <cstdint>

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

constexpr std::uint8_t kFrameThreshold = 'R';
constexpr std::uint8_t kFrameRaw = 'S';
constexpr std::uint8_t kFrameTest = 'U';

// Number of bytes of frame f for the current electrode counts.
int frameByteCount(std::uint8_t frame);
