#pragma once

#include <cstdint>

// The picture of the broken-line test. The controller's second test frame
// is driven harder than the first, so every working crossing reads higher;
// an electrode that does not respond stays flat. Each frame byte becomes its
// rise over the baseline (0 where it did not rise), and the rises are then
// stretched so the strongest reads as grey 160. A picture whose strongest
// rise is 160 or more is left as it is, never darkened.
// Returns the strongest rise before stretching.
int makeRiseDifference(std::uint8_t *frame, const std::uint8_t *baseline, int count);

// The grey level the strongest rise is stretched to.
constexpr int kRiseFullScale = 160;
