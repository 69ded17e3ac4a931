// The display's rotation as the calibration sees it.
#include "views/DisplayRotation.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// The orientation a display is built in, the one it reports now, and the quarter turns
// rotationBetween must count between them; name becomes the case's name through the lambda closing
// the instantiation.
struct RotationCase {
    const char *name;
    Qt::ScreenOrientation native;
    Qt::ScreenOrientation current;
    int expected;
};

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, IsCountedFromTheNativeOrientation)
{
    const RotationCase &c = GetParam();
    EXPECT_EQ(rotationBetween(c.native, c.current), c.expected);
}

// From a landscape native, Portrait counts 1, InvertedLandscape 2 and InvertedPortrait 3. From a
// portrait native, InvertedLandscape counts 1 and Landscape 3. With PrimaryOrientation as native,
// the expected values are those of a landscape native, and with both unknown the count is 0.
INSTANTIATE_TEST_SUITE_P(
    Orientations, Rotation,
    ::testing::Values(
        // A display that reports its native orientation.
        RotationCase{"landscape", Qt::LandscapeOrientation, Qt::LandscapeOrientation, 0},
        RotationCase{"landscape90", Qt::LandscapeOrientation, Qt::PortraitOrientation, 1},
        RotationCase{"landscape180", Qt::LandscapeOrientation, Qt::InvertedLandscapeOrientation, 2},
        RotationCase{"landscape270", Qt::LandscapeOrientation, Qt::InvertedPortraitOrientation, 3},
        // A display built portrait.
        RotationCase{"portrait90", Qt::PortraitOrientation, Qt::InvertedLandscapeOrientation, 1},
        RotationCase{"portrait270", Qt::PortraitOrientation, Qt::LandscapeOrientation, 3},
        // X11 and most desktops never report the native orientation: the
        // current one still tells the rotation.
        RotationCase{"unknownNative0", Qt::PrimaryOrientation, Qt::LandscapeOrientation, 0},
        RotationCase{"unknownNative90", Qt::PrimaryOrientation, Qt::PortraitOrientation, 1},
        RotationCase{"unknownNative180", Qt::PrimaryOrientation, Qt::InvertedLandscapeOrientation, 2},
        RotationCase{"unknownNative270", Qt::PrimaryOrientation, Qt::InvertedPortraitOrientation, 3},
        RotationCase{"nothingKnown", Qt::PrimaryOrientation, Qt::PrimaryOrientation, 0}),
    [](const ::testing::TestParamInfo<RotationCase> &info) { return std::string(info.param.name); });

// With no source injected, displayRotation must agree with rotationBetween applied to the primary
// screen's own orientations. The ASSERT ends the test when there is no primary screen.
TEST(DisplayRotationQuery, ThePrimaryScreenIsAskedWhenNothingIsInjected)
{
    setDisplayRotationSource({});
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(displayRotation(), rotationBetween(screen->nativeOrientation(), screen->orientation()));
}

// Quarters 0 to 3 come back unchanged, while 4 and -1 both read as 0. The source is cleared at the
// end so the later tests ask the screen again.
TEST(DisplayRotationQuery, AnInjectedRotationOutsideTheQuartersReadsAsNone)
{
    for (const int injected : {0, 1, 2, 3, 4, -1}) {
        setDisplayRotationSource([injected] { return injected; });
        EXPECT_EQ(displayRotation(), injected >= 0 && injected <= 3 ? injected : 0) << injected;
    }
    setDisplayRotationSource({});
}

} // namespace
