#pragma once

#include "views/BrokenLineVerdict.h"
#include "views/SensorFrame.h"

#include <cstdint>
#include <string>
#include <vector>

// The picture a sensor view's Export saves beside its CSV, drawn without a
// widget toolkit so the command-line program (which links Qt Core alone)
// writes the very same one: the 800 x 600 grid, a grey cell per electrode
// crossing (the cells meet without gaps: column i of n covers x from
// i*800/n to (i+1)*800/n - 1, rows likewise), a red 16-pixel dot per touch,
// and after a broken-line test every silent electrode's column (TX) or row
// (RX) framed in red, so a failure ticket shows the line at a glance.
struct FramePicture {
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * kWidth + std::size_t(x)]; }
};

// The red of the touch dots and of a silent line's frame.
constexpr std::uint32_t kMarkRed = 0xFF0000;

// The raw frame (or the test's difference picture) as the Raw Graph paints
// it; `silent` marks the lines a broken-line verdict names.
FramePicture rawFramePicture(const SensorFrame &frame, const BrokenLineVerdict &silent = {});
// The threshold frame as the Graph paints it.
FramePicture thresholdFramePicture(const SensorFrame &frame);

// A threshold count's grey: 12 levels a count, 22 and above white.
int thresholdGrey(int count);

// The picture as PNG file bytes (8-bit RGB).
std::vector<std::uint8_t> pngBytes(const FramePicture &picture);
// Writes them to `path`; false with `error` set when it cannot.
bool writePng(const FramePicture &picture, const std::string &path, std::string &error);
