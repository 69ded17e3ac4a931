#include "link/ControllerState.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct AreaCase {
    int rotation;
    int left, top, right, bottom, width, height;
    int wantLeft, wantTop, wantRight, wantBottom, wantWidth, wantHeight;
};

class StoreDrawnArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(StoreDrawnArea, StoresUnrotatedRectangle)
{
    resetWorld();
    ControllerState &s = ControllerState::instance();
    const AreaCase c = GetParam();
    s.storeDrawnArea(c.rotation, c.left, c.top, c.right, c.bottom, c.width, c.height);
    EXPECT_EQ(s.areaLeft, c.wantLeft);
    EXPECT_EQ(s.areaTop, c.wantTop);
    EXPECT_EQ(s.areaRight, c.wantRight);
    EXPECT_EQ(s.areaBottom, c.wantBottom);
    EXPECT_EQ(s.screenWidth, c.wantWidth);
    EXPECT_EQ(s.screenHeight, c.wantHeight);
}

// The "other" rows start from a fresh record: area 0 and the 1920 x 1080
// desktop of the test support.
INSTANTIATE_TEST_SUITE_P(
    Rotations, StoreDrawnArea,
    ::testing::Values(AreaCase{0, 100, 50, 300, 250, 1920, 1080, 100, 50, 300, 250, 1920, 1080},
                      AreaCase{1, 100, 50, 300, 250, 1080, 1920, 50, 780, 250, 980, 1920, 1080},
                      AreaCase{2, 100, 50, 300, 250, 1920, 1080, 1620, 830, 1820, 1030, 1920, 1080},
                      AreaCase{3, 100, 50, 300, 250, 1080, 1920, 1670, 100, 1870, 300, 1920, 1080},
                      AreaCase{7, 100, 50, 300, 250, 800, 600, 0, 0, 0, 0, 1920, 1080},
                      AreaCase{-1, 100, 50, 300, 250, 800, 600, 0, 0, 0, 0, 1920, 1080}));

TEST(ControllerStateTest, FreshRecordAndFirmwareName)
{
    resetWorld();
    ControllerState &s = ControllerState::instance();
    EXPECT_EQ(s.threshold, 30);
    EXPECT_EQ(s.screenWidth, 1920);
    EXPECT_EQ(s.screenHeight, 1080);
    EXPECT_EQ(s.firmwareName(), "");

    s.productLine = "KVB";
    s.productRelease = "R2";
    EXPECT_EQ(s.firmwareName(), "KVBR2");
    s.customer = "SHOP";
    EXPECT_EQ(s.firmwareName(), "KVBR2_SHOP");
    s.productLine.clear();
    s.productRelease.clear();
    EXPECT_EQ(s.firmwareName(), "_SHOP");
}

} // namespace
