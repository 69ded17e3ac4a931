// The raw data view against the simulated controller: the picture of the
// sensor frame, the touch dots and the broken-line test on the wire.
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/RawGraph.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

namespace {

constexpr std::uint8_t kCmdTestMode = 0x3F;

ControllerState &state() { return ControllerState::instance(); }

// The simulator's raw frame: TX t, RX r reads (7t + 3r + 40) mod 256.
int rawPattern(int t, int r) { return (7 * t + 3 * r + 40) % 256; }

// A connected controller as the main window's poll leaves it, and a view
// whose 80 ms timer the test drives by hand.
std::unique_ptr<RawGraph> openView(const SimConfig &config = SimConfig{})
{
    resetWorld(config);
    EXPECT_EQ(ReadStatus(), 1);
    state().connected = 1;
    auto view = std::make_unique<RawGraph>();
    view->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly)->stop();
    simController().clearTransferLog();
    return view;
}

// Ticks until the test has finished, at most `limit` times.
void tickUntilDone(RawGraph &view, int limit = 30)
{
    for (int n = 0; n < limit && view.testState() != RawGraph::TestDone; ++n)
        view.rePaint();
}

TEST(RawGraphWindow, TitleSizeAndButton)
{
    auto view = openView();
    EXPECT_EQ(view->windowTitle(), "Raw Graph");
    EXPECT_EQ(view->size(), QSize(830, 685));
    EXPECT_EQ(view->testButton()->text(), "Test TP");
    EXPECT_EQ(view->testButton()->geometry(), QRect(15, 15, 80, 40));
    EXPECT_TRUE(view->testButton()->isEnabled());
    EXPECT_EQ(view->testState(), RawGraph::Live);
}

struct CellProbe {
    SimProduct product;
    int x, y;     // pixel in the dialog
    int tx, rx;   // the crossing it must show
};

class RawGraphCells : public ::testing::TestWithParam<CellProbe> {};

// Pixel positions worked out by hand from the cell edges (truncating
// divisions, both edges inclusive), so a rounding or off-by-one in the
// geometry lands the probe in the neighbouring cell.
TEST_P(RawGraphCells, PixelShowsItsCrossingsGrey)
{
    const CellProbe &p = GetParam();
    SimConfig config;
    config.product = p.product;
    auto view = openView(config);
    view->rePaint();
    const QImage image = renderView(*view);
    EXPECT_EQ(pixel(image, p.x, p.y), grey(rawPattern(p.tx, p.rx)))
        << "pixel " << p.x << "," << p.y;
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, RawGraphCells,
    ::testing::Values(
        // KVM 24 x 48: columns 15..47, 48..80, 81..; rows 70..81, 82..94, 95..
        CellProbe{SimProduct::KVM, 15, 70, 0, 0}, CellProbe{SimProduct::KVM, 47, 81, 0, 0},
        CellProbe{SimProduct::KVM, 48, 81, 1, 0}, CellProbe{SimProduct::KVM, 47, 82, 0, 1},
        CellProbe{SimProduct::KVM, 80, 94, 1, 1}, CellProbe{SimProduct::KVM, 81, 95, 2, 2},
        CellProbe{SimProduct::KVM, 814, 669, 23, 47},
        // KVB 142 x 80: column 1 starts at 20, column 71 at 415; rows 7 or 8 high.
        CellProbe{SimProduct::KVB, 19, 76, 0, 0}, CellProbe{SimProduct::KVB, 20, 77, 1, 1},
        CellProbe{SimProduct::KVB, 414, 669, 70, 79}, CellProbe{SimProduct::KVB, 415, 669, 71, 79},
        CellProbe{SimProduct::KVB, 814, 70, 141, 0},
        // KVA 56 x 96: 800 / 56 = 14.28, 600 / 96 = 6.25.
        CellProbe{SimProduct::KVA, 28, 75, 0, 0}, CellProbe{SimProduct::KVA, 29, 76, 1, 1},
        CellProbe{SimProduct::KVA, 814, 669, 55, 95}));

TEST(RawGraphCells, EveryCellCentreAndNothingOutsideTheGrid)
{
    auto view = openView();
    view->rePaint();
    const QImage image = renderView(*view);
    for (int t = 0; t < 24; ++t)
        for (int r = 0; r < 48; ++r) {
            const int x = 15 + t * 800 / 24 + 16;
            const int y = 70 + r * 600 / 48 + 6;
            ASSERT_EQ(pixel(image, x, y), grey(rawPattern(t, r))) << t << "," << r;
        }
    EXPECT_EQ(pixel(image, 14, 300), untouched());
    EXPECT_EQ(pixel(image, 815, 300), untouched());
    EXPECT_EQ(pixel(image, 400, 69), untouched());
    EXPECT_EQ(pixel(image, 400, 670), untouched());
}

TEST(RawGraphCells, NoChannelsDrawNoCellsButTheDots)
{
    auto view = openView();
    state().txChannels = 0;
    state().touchCount = 1;
    state().touchList[0] = {2048, 2048};
    const QImage image = renderView(*view);
    EXPECT_EQ(pixel(image, 100, 100), untouched());
    EXPECT_EQ(pixel(image, 415, 370), QColor(255, 0, 0));
}

TEST(RawGraphCells, CountsBeyondTheFrameBufferDrawNoCells)
{
    auto view = openView();
    state().txChannels = 250;
    state().rxChannels = 250;
    const QImage image = renderView(*view);
    EXPECT_EQ(pixel(image, 15, 70), untouched());
    EXPECT_EQ(pixel(image, 814, 669), untouched());
}

TEST(RawGraphLive, FailedReadKeepsThePictureAndSendsNothingWhileDisconnected)
{
    auto view = openView();
    view->rePaint();
    const QImage before = renderView(*view);
    simController().unplug();
    view->rePaint();
    EXPECT_EQ(renderView(*view), before);
    EXPECT_EQ(state().connected, 1) << "the live view leaves the flag to the main window";

    state().connected = 0;
    simController().clearTransferLog();
    view->rePaint();
    EXPECT_EQ(simController().setFeatureCount(), 0);
}

struct DotCase {
    int x, y;
    int centreX, centreY;  // where the dot's centre lands in the dialog
};

class RawGraphDots : public ::testing::TestWithParam<DotCase> {};

// The dot is a 16-pixel disk whose centre is (15 + x*800/4095, 70 +
// y*600/4095); nothing keeps it on the grid.
TEST_P(RawGraphDots, DotIsCentredOnTheUnclampedPosition)
{
    const DotCase &d = GetParam();
    auto view = openView();
    state().touchCount = 1;
    state().touchList[0] = {static_cast<std::int16_t>(d.x), static_cast<std::int16_t>(d.y)};
    const QImage image = renderView(*view, QSize(1100, 900));
    expectDotAt(image, d.centreX, d.centreY);
}

INSTANTIATE_TEST_SUITE_P(Positions, RawGraphDots,
                         ::testing::Values(DotCase{0, 0, 15, 70}, DotCase{2048, 1024, 415, 220},
                                           // x 4095 reaches past the grid's right edge.
                                           DotCase{4095, 4095, 815, 670},
                                           DotCase{5000, 300, 991, 113}));

TEST(RawGraphDots, OnlyTheReportedCountIsDrawn)
{
    auto view = openView();
    state().touchCount = 1;
    state().touchList[0] = {0, 0};
    state().touchList[1] = {2048, 2048};
    const QImage image = renderView(*view);
    EXPECT_EQ(pixel(image, 15, 70), QColor(255, 0, 0));
    EXPECT_NE(pixel(image, 415, 370), QColor(255, 0, 0));
}

TEST(RawGraphDots, TouchFromTheControllerIsDrawn)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    config.touches = {{2048, 1024}};
    auto view = openView(config);
    view->rePaint();
    EXPECT_EQ(state().touchCount, 1);
    EXPECT_EQ(pixel(renderView(*view), 415, 220), QColor(255, 0, 0));
}

// --- broken-line test --------------------------------------------------

TEST(BrokenLineTest, BrokenTxShowsAsTheOneDarkColumn)
{
    SimConfig config;
    config.brokenTx = 5;
    auto view = openView(config);
    view->rePaint();

    view->testButton()->click();
    EXPECT_FALSE(view->testButton()->isEnabled());
    EXPECT_EQ(view->testButton()->text(), "Wait");
    EXPECT_EQ(view->testButton()->styleSheet(), "color:red");
    EXPECT_EQ(view->testState(), RawGraph::TestRequested);

    view->rePaint();
    EXPECT_EQ(view->testState(), RawGraph::WaitFirstFrame);
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), std::vector<int>{1});
    tickUntilDone(*view);
    ASSERT_EQ(view->testState(), RawGraph::TestDone);
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), (std::vector<int>{1, 2}));

    EXPECT_EQ(view->testButton()->text(), "Test TP");
    EXPECT_EQ(view->testButton()->styleSheet(), "color:black");
    EXPECT_FALSE(view->testButton()->isEnabled()) << "a new test needs a new dialog";

    // The second frame reads 50 higher (capped at 255) except on TX 5, so
    // the full rises show as 160 and the capped ones in proportion.
    const QImage image = renderView(*view);
    int brightest = 0;
    for (int t = 0; t < 24; ++t)
        for (int r = 0; r < 48; ++r) {
            const int base = rawPattern(t, r);
            const int rise = t == 5 ? 0 : std::min(base + 50, 255) - base;
            const int x = 15 + t * 800 / 24 + 16;
            const int y = 70 + r * 600 / 48 + 6;
            ASSERT_EQ(pixel(image, x, y), grey(rise * 160 / 50)) << t << "," << r;
            brightest = std::max(brightest, pixel(image, x, y).red());
        }
    EXPECT_EQ(brightest, 160);

    // The picture stays: later ticks send nothing.
    simController().clearTransferLog();
    view->rePaint();
    view->rePaint();
    EXPECT_EQ(simController().setFeatureCount(), 0);
    EXPECT_EQ(renderView(*view), image);
}

TEST(BrokenLineTest, NothingRisingGivesAnAllBlackGrid)
{
    // The controller hands out the first test frame again as the second.
    struct Replay {
        int requests = 0;
        std::map<int, SimReport> first;
    };
    auto replay = std::make_shared<Replay>();
    SimConfig config;
    config.replyOverride = [replay](std::uint8_t command, int fetchIndex, SimReport &reply) {
        if (command != 'U')
            return;
        if (fetchIndex == 0)
            ++replay->requests;
        if (replay->requests == 1)
            replay->first[fetchIndex] = reply;
        else
            reply = replay->first[fetchIndex];
    };
    auto view = openView(config);
    view->testBrokenLine();
    tickUntilDone(*view);
    ASSERT_EQ(view->testState(), RawGraph::TestDone);
    ASSERT_EQ(replay->requests, 2);

    const QImage image = renderView(*view);
    for (int t = 0; t < 24; ++t)
        for (int r = 0; r < 48; ++r)
            ASSERT_EQ(pixel(image, 15 + t * 800 / 24 + 16, 70 + r * 600 / 48 + 6), grey(0));
}

struct ProductLimitCase {
    int tx, rx;
    bool starts;
};

class BrokenLineLimit : public ::testing::TestWithParam<ProductLimitCase> {};

// The first test frame is kept in 60000 bytes; a larger controller cannot be
// tested, and the button says nothing different.
TEST_P(BrokenLineLimit, TestStartsOnlyWhenTheBaselineHoldsTheFrame)
{
    const ProductLimitCase &c = GetParam();
    auto view = openView();
    state().txChannels = c.tx;
    state().rxChannels = c.rx;
    view->testBrokenLine();
    EXPECT_EQ(view->testState(), c.starts ? RawGraph::TestRequested : RawGraph::Live);
    EXPECT_EQ(view->testButton()->isEnabled(), !c.starts);
    EXPECT_EQ(view->testButton()->text(), c.starts ? "Wait" : "Test TP");
    if (!c.starts) {
        view->rePaint();
        EXPECT_TRUE(modesSent(simController(), kCmdTestMode).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Products, BrokenLineLimit,
                         ::testing::Values(ProductLimitCase{142, 80, true},
                                           ProductLimitCase{240, 250, true},
                                           // Fits the frame buffer, not the baseline.
                                           ProductLimitCase{220, 273, false},
                                           ProductLimitCase{241, 250, false},
                                           ProductLimitCase{255, 255, false}));

class BrokenLineUnplug : public ::testing::TestWithParam<int> {};

// Pulling the controller at any step: the failed command clears the flag,
// and the tick after that returns to live polling without sending anything.
TEST_P(BrokenLineUnplug, NextTickReturnsToLiveWithTheButtonEnabled)
{
    auto view = openView();
    view->testBrokenLine();
    for (int n = 0; n < GetParam(); ++n)
        view->rePaint();
    const std::int32_t stepAtUnplug = view->testState();
    ASSERT_NE(stepAtUnplug, RawGraph::TestDone);
    simController().unplug();

    view->rePaint();
    EXPECT_EQ(state().connected, 0);
    simController().clearTransferLog();
    view->rePaint();
    EXPECT_EQ(simController().setFeatureCount(), 0);
    EXPECT_EQ(view->testState(), RawGraph::Live);
    EXPECT_TRUE(view->testButton()->isEnabled());
    EXPECT_EQ(view->testButton()->text(), "Test TP");
    EXPECT_EQ(view->testButton()->styleSheet(), "color:black");
}

// 0: before SetTestMode 1; 1: waiting for the first frame; then the
// later steps up to the second frame.
INSTANTIATE_TEST_SUITE_P(Steps, BrokenLineUnplug, ::testing::Values(0, 1, 3, 4, 5, 7));

enum class Exit { CloseButton, Escape, Reject };

struct CloseCase {
    const char *name;
    int ticks;            // ticks after "Test TP"; -1 no test at all
    Exit exit;
    std::vector<int> testModes;  // every SetTestMode the controller got
};

class RawGraphClose : public ::testing::TestWithParam<CloseCase> {};

// Leaving the dialog in the middle of a test must take the controller out
// of its test drive, whichever way the user leaves.
TEST_P(RawGraphClose, EndsARunningTestOnTheController)
{
    const CloseCase &c = GetParam();
    auto view = openView();
    view->show();
    if (c.ticks >= 0) {
        view->testBrokenLine();
        for (int n = 0; n < c.ticks; ++n)
            view->rePaint();
    }
    switch (c.exit) {
    case Exit::CloseButton:
        view->close();
        break;
    case Exit::Escape:
        QTest::keyClick(view.get(), Qt::Key_Escape);
        break;
    case Exit::Reject:
        view->reject();
        break;
    }
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), c.testModes);
}

INSTANTIATE_TEST_SUITE_P(
    Exits, RawGraphClose,
    ::testing::Values(
        CloseCase{"NoTest", -1, Exit::CloseButton, {}},
        CloseCase{"BeforeTheFirstSwitch", 0, Exit::CloseButton, {2}},
        CloseCase{"BetweenTheSwitches", 1, Exit::CloseButton, {1, 2}},
        CloseCase{"BetweenTheSwitchesByEscape", 1, Exit::Escape, {1, 2}},
        CloseCase{"BetweenTheSwitchesByReject", 2, Exit::Reject, {1, 2}},
        CloseCase{"WaitingForTheSecondFrame", 5, Exit::CloseButton, {1, 2, 2}},
        CloseCase{"WaitingForTheSecondFrameByEscape", 5, Exit::Escape, {1, 2, 2}},
        CloseCase{"AfterTheTest", 30, Exit::CloseButton, {1, 2}},
        CloseCase{"AfterTheTestByEscape", 30, Exit::Escape, {1, 2}}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return info.param.name; });

TEST(RawGraphClose, NothingIsSentWhenTheControllerIsGone)
{
    auto view = openView();
    view->show();
    view->testBrokenLine();
    view->rePaint();
    state().connected = 0;
    view->close();
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), std::vector<int>{1});
}

} // namespace
