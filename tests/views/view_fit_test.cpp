// The sensor views on screens of any scale: their size against the area the
// screen leaves for windows, the grid that follows the dialog's size, and
// the controls that stay on the dialog.
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/Graph.h"
#include "views/RawGraph.h"
#include "views/SensorGrid.h"
#include "views/ViewFit.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include <memory>
#include <ostream>

namespace {

// The views of this program open as on a 1920 x 1080 screen at scale 1,
// where they have their full size (the offscreen screen is smaller); a test
// that wants another screen says so.
class FullHdScreen : public ::testing::Environment {
public:
    void SetUp() override { viewfit::setAvailableAreaQuery([] { return QSize(1920, 1080); }); }
};
const auto *const kFullHdScreen = ::testing::AddGlobalTestEnvironment(new FullHdScreen);

// A 1920 x 1080 screen at scale factor s leaves 1920/s x 1080/s
// device-independent pixels.
struct ScaleCase {
    const char *name;
    QSize available;
    QSize view;
    QRect grid;
};

void PrintTo(const ScaleCase &c, std::ostream *out) { *out << c.name; }

const ScaleCase kScales[] = {
    {"Scale1", {1920, 1080}, {830, 685}, {15, 70, 800, 600}},
    {"Scale1_5", {1280, 720}, {830, 685}, {15, 70, 800, 600}},
    {"Scale2", {960, 540}, {830, 540}, {15, 70, 800, 455}},
    {"Scale3", {640, 360}, {640, 360}, {15, 70, 610, 275}},
    // A screen that cannot be asked: the full size, as always.
    {"UnknownScreen", {}, {830, 685}, {15, 70, 800, 600}},
};

class ScreenScale : public ::testing::TestWithParam<ScaleCase> {
protected:
    void SetUp() override
    {
        resetWorld(SimConfig{});
        const QSize available = GetParam().available;
        viewfit::setAvailableAreaQuery([available] { return available; });
    }
    void TearDown() override { FullHdScreen().SetUp(); }
};

TEST_P(ScreenScale, FittedSizeAndGrid)
{
    const ScaleCase &c = GetParam();
    EXPECT_EQ(viewfit::fittedSize(c.available), c.view);
    EXPECT_EQ(sensorgrid::gridRect(c.view), c.grid);
}

// The grid's cells fill the grid the dialog's size gives, and no more.
template <class View>
void expectCellsFill(View &view, const QRect &grid)
{
    const QImage image = renderView(view, view.size());
    EXPECT_NE(pixel(image, grid.left(), grid.top()), untouched()) << "top-left cell";
    EXPECT_NE(pixel(image, grid.right(), grid.bottom()), untouched()) << "bottom-right cell";
    EXPECT_EQ(pixel(image, grid.right() + 1, grid.bottom()), untouched()) << "right of the grid";
    EXPECT_EQ(pixel(image, grid.right(), grid.bottom() + 1), untouched()) << "under the grid";
}

// "Save…" ends where the grid ends, the whole dialog fits the screen.
void expectOnScreen(const QWidget &view, const QPushButton &save, const ScaleCase &c)
{
    EXPECT_EQ(view.size(), c.view);
    if (!c.available.isEmpty()) {
        EXPECT_LE(view.maximumWidth(), c.available.width());
        EXPECT_LE(view.maximumHeight(), c.available.height());
    }
    EXPECT_EQ(save.geometry().right(), c.grid.right());
    expectControlsApartAboveTheGrid(view);
}

TEST_P(ScreenScale, RawGraphFitsTheScreen)
{
    const ScaleCase &c = GetParam();
    RawGraph view;
    expectOnScreen(view, *view.saveButton(), c);
    EXPECT_EQ(view.verdictLabel()->geometry().right() + 1 + 15, view.saveButton()->x());
    view.showFrame(SensorFrame{2, 2, {10, 60, 110, 160}, {}});
    expectCellsFill(view, c.grid);
}

TEST_P(ScreenScale, GraphFitsTheScreen)
{
    const ScaleCase &c = GetParam();
    Graph view;
    expectOnScreen(view, *view.saveButton(), c);
    EXPECT_EQ(view.plusButton()->geometry().right() + 1 + 55, view.saveButton()->x());
    EXPECT_EQ(view.thresholdSlider()->geometry().right() + 1 + 15, view.plusButton()->x());
    // Two TX by two RX with their border cells: (2 + 1) blocks of 2 + 2.
    view.showFrame(SensorFrame{2, 2, std::vector<std::uint8_t>(12, 5), {}});
    expectCellsFill(view, c.grid);
}

INSTANTIATE_TEST_SUITE_P(Views, ScreenScale, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<ScaleCase> &info) { return info.param.name; });

// Without a stand-in, the views ask the screen they are on.
TEST(ViewFit, AViewOpensFittedToItsRealScreen)
{
    resetWorld(SimConfig{});
    viewfit::setAvailableAreaQuery({});
    RawGraph view;
    const QScreen *screen = viewfit::viewScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(view.screen(), screen);
    const QSize available = screen->availableGeometry().size();
    EXPECT_EQ(view.size(), viewfit::fittedSize(available));
    EXPECT_EQ(view.maximumSize(), available);
    FullHdScreen().SetUp();
}

// A dialog the user makes smaller or larger lays itself out again: the
// buttons follow the right edge, the grid and the touches the new size.
TEST(ViewFit, ResizingLaysTheViewOutAgain)
{
    resetWorld(SimConfig{});
    RawGraph view;
    // A hidden widget is told of its new size only when it is shown.
    view.show();
    view.resize(700, 500);
    EXPECT_EQ(view.size(), QSize(700, 500));
    EXPECT_EQ(view.saveButton()->geometry(), QRect(605, 15, 80, 40));
    expectControlsApartAboveTheGrid(view);
    // A touch in the middle of the sensor sits in the middle of the grid.
    view.showFrame(SensorFrame{2, 2, {10, 60, 110, 160}, {{2048, 2048}}});
    const QRect grid = sensorgrid::gridRect(view.size());
    EXPECT_EQ(grid, QRect(15, 70, 670, 415));
    expectDotAt(renderView(view, view.size()), 15 + 2048 * 670 / 4095, 70 + 2048 * 415 / 4095);

    // Back at full size, everything is where it always was.
    view.resize(viewfit::kFullSize);
    EXPECT_EQ(view.saveButton()->geometry(), QRect(735, 15, 80, 40));
    EXPECT_EQ(view.verdictLabel()->geometry(), QRect(110, 15, 610, 40));
}

} // namespace
