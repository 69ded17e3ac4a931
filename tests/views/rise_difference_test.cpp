// The difference picture of the broken-line test.
#include "views/RiseDifference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One row of the table: per-cell baseline and frame values, the picture expected in the frame
// buffer after the call, and the return value expected.
struct RiseCase {
    const char *name;
    std::vector<std::uint8_t> baseline;
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> picture;
    // The largest rise of frame over baseline; 0 when no cell rises, as in NothingRisesAllBlack.
    int strongest;
};

class RiseDifferenceTest : public ::testing::TestWithParam<RiseCase> {};

TEST_P(RiseDifferenceTest, StretchesRisesSoTheStrongestReads160)
{
    const RiseCase &c = GetParam();
    // A copy, because the call writes the picture over the frame buffer and the parameter is
    // const.
    std::vector<std::uint8_t> frame = c.frame;
    EXPECT_EQ(makeRiseDifference(frame.data(), c.baseline.data(), static_cast<int>(frame.size())),
              c.strongest);
    // In ThirdsTruncate a rise of 2 against the strongest 3 gives 2 * 160 / 3 = 106.67, expected
    // as 106.
    EXPECT_EQ(frame, c.picture);
}

// Each case's name becomes the test name, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, RiseDifferenceTest,
    ::testing::Values(
        // 160 / 50 is not exact in binary; the strongest rise must still be 160.
        RiseCase{"UniformRise", {10, 20, 30}, {60, 70, 80}, {160, 160, 160}, 50},
        RiseCase{"WeakerRisesScaleAlong", {0, 0, 0, 0}, {50, 25, 10, 1}, {160, 80, 32, 3}, 50},
        RiseCase{"FallingAndFlatCellsAreZero", {100, 100, 100}, {90, 100, 103}, {0, 0, 160}, 3},
        RiseCase{"ThirdsTruncate", {0, 0, 0}, {3, 2, 1}, {160, 106, 53}, 3},
        RiseCase{"NothingRisesAllBlack", {100, 200, 255}, {100, 150, 0}, {0, 0, 0}, 0},
        // A strong picture is never darkened: scale stays 1.
        RiseCase{"StrongRiseKeepsDifferences", {0, 50, 10}, {200, 60, 170}, {200, 10, 160}, 200},
        RiseCase{"ExactlyFullScaleUnchanged", {0, 0}, {160, 80}, {160, 80}, 160},
        RiseCase{"WrapDoesNotCountAsRise", {250, 5}, {4, 255}, {0, 250}, 250}),
    [](const ::testing::TestParamInfo<RiseCase> &info) { return info.param.name; });

} // namespace
