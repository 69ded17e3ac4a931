// The frame as comma-separated text: one line per RX electrode, one value
// per TX electrode.
#include "views/FrameCsv.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

SensorFrame frameOf(int columns, int rows, std::vector<std::uint8_t> bytes)
{
    SensorFrame frame;
    frame.columns = columns;
    frame.rows = rows;
    frame.bytes = std::move(bytes);
    return frame;
}

// The bytes run TX by TX, the text RX by RX: the layout is turned over.
TEST(FrameCsv, RawFrameOneLinePerRxUnsigned)
{
    // TX 0: 0, 255; TX 1: 10, 20; TX 2: 7, 128.
    const SensorFrame frame = frameOf(3, 2, {0, 255, 10, 20, 7, 128});
    EXPECT_EQ(rawFrameCsv(frame), "0,10,7\n255,20,128\n");
}

TEST(FrameCsv, ThresholdFrameSignedWithoutItsBorders)
{
    // Two TX of two RX: block 0 and the first and last byte of every block
    // are borders (99 here), which must not show.
    const SensorFrame frame = frameOf(2, 2, {99, 99, 99, 99,  //
                                             99, 0xFD, 21, 99,  //
                                             99, 0x80, 127, 99});
    EXPECT_EQ(thresholdFrameCsv(frame), "-3,-128\n21,127\n");
}

TEST(FrameCsv, SingleCrossing)
{
    EXPECT_EQ(rawFrameCsv(frameOf(1, 1, {42})), "42\n");
    EXPECT_EQ(thresholdFrameCsv(frameOf(1, 1, {0, 0, 0, 0, 0xFF, 0})), "-1\n");
}

struct NoCellsCase {
    const char *name;
    int columns, rows;
    size_t bytes;
};

void PrintTo(const NoCellsCase &c, std::ostream *os) { *os << c.name; }

class FrameCsvNoCells : public ::testing::TestWithParam<NoCellsCase> {};

// A frame that came without the bytes of its shape gives no text rather
// than values read past its end.
TEST_P(FrameCsvNoCells, GivesEmptyText)
{
    const NoCellsCase &c = GetParam();
    const SensorFrame frame = frameOf(c.columns, c.rows, std::vector<std::uint8_t>(c.bytes, 1));
    EXPECT_EQ(rawFrameCsv(frame), "");
    EXPECT_EQ(thresholdFrameCsv(frame), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameCsvNoCells,
                         ::testing::Values(NoCellsCase{"NoShape", 0, 0, 100},
                                           NoCellsCase{"NoTx", 0, 4, 100},
                                           NoCellsCase{"NoRx", 4, 0, 100},
                                           // 3 x 3 raw needs 9, threshold 4 x 5 = 20.
                                           NoCellsCase{"ShortOfBoth", 3, 3, 8},
                                           NoCellsCase{"NoBytes", 24, 48, 0}),
                         [](const ::testing::TestParamInfo<NoCellsCase> &info) {
                             return info.param.name;
                         });

// Enough for a raw frame of that shape, not for the threshold frame's borders.
TEST(FrameCsv, ThresholdNeedsItsBorderBytes)
{
    const SensorFrame frame = frameOf(3, 3, std::vector<std::uint8_t>(19, 1));
    EXPECT_EQ(rawFrameCsv(frame), "1,1,1\n1,1,1\n1,1,1\n");
    EXPECT_EQ(thresholdFrameCsv(frame), "");
}

} // namespace
