// The legacy program's calibration window: its controller shows three
// targets, and step 10 means nothing to it.
#include "link/ControllerState.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/CalibrateArea.h"
#include "views/ScreenSize.h"
#include "views/DisplayRotation.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

// One case of the suite: the step reported to the calibration and the index of the only target
// that should then be painted green, or -1 when none of the four may be.
struct LegacyStep {
    int step;
    int target;  // -1 none
};

class LegacyCalibrationSteps : public ::testing::TestWithParam<LegacyStep> {
protected:
    // Clears the injected screen size and rotation after every case, even one stopped by a failed
    // assertion, so later tests query the real screen again.
    void TearDown() override
    {
        setDisplayRotationSource({});
        setScreenSizeQuery({});
    }
};

TEST_P(LegacyCalibrationSteps, StepShowsItsTarget)
{
    ScriptedCalibration calibration;
    SimConfig config;
    calibration.install(config);
    resetWorld(config);
    setScreenSizeQuery([] { return QSize(1920, 1080); });
    setDisplayRotationSource([] { return 0; });
    QWidget mainWindow;
    CalibrateArea area(&mainWindow);
    area.calStart();
    // The step goes in through the scripted calibration with 100 as its second value; rePaint and
    // settle then let the area draw what that step selects.
    calibration.report(GetParam().step, 100);
    area.rePaint();
    settle();
    const QImage image = renderView(area, QSize(1920, 1080));
    // Samples 20 pixels right of and below each of the four target points. Step 1 lights target 0,
    // step 2 target 1, step 3 target 3, and steps 10 and 5 leave all four unlit.
    for (int i = 0; i < 4; ++i) {
        const QPoint t = area.target(i);
        EXPECT_EQ(pixel(image, t.x() + 20, t.y() + 20) == QColor(0, 255, 0), i == GetParam().target)
            << "target " << i;
    }
    // Stops the calibration and lets its queued events run before the area and its window go out
    // of scope.
    area.calStop();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Steps, LegacyCalibrationSteps,
                         ::testing::Values(LegacyStep{1, 0}, LegacyStep{2, 1}, LegacyStep{3, 3},
                                           LegacyStep{10, -1}, LegacyStep{5, -1}));

} // namespace
