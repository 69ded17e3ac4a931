// The raw data view against the simulated controller: the picture of the
// sensor frame, the touch dots and the broken-line test on the wire.
#include "history/HistoryPlace.h"
#include "history/HistoryStore.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "sim/SimConfigFile.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/GridOverlay.h"
#include "views/RawGraph.h"
#include "views/SensorGrid.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

constexpr std::uint8_t kCmdTestMode = 0x3F;
constexpr std::uint8_t kFrameRaw = 'S';

QTimer *tickTimer(RawGraph &view)
{
    return view.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
}

// A connected controller as the main window's poll leaves it, and a view
// whose 80 ms timer the test drives by hand.
std::unique_ptr<RawGraph> openView(const SimConfig &config = SimConfig{})
{
    resetWorld(config);
    EXPECT_EQ(onController([] { return ReadStatus(); }), 1);
    onController([] { state().connected = 1; });
    auto view = std::make_unique<RawGraph>();
    tickTimer(*view)->stop();
    simController().clearTransferLog();
    return view;
}

// One tick, and its result back in the view.
void tick(RawGraph &view)
{
    view.rePaint();
    settle();
}

// Ticks until the test has finished, at most `limit` times.
void tickUntilDone(RawGraph &view, int limit = 30)
{
    for (int n = 0; n < limit && view.testState() != RawGraph::TestDone; ++n)
        tick(view);
}

SensorFrame touchesOnly(std::vector<TouchPoint> touches)
{
    SensorFrame frame;
    frame.touches = std::move(touches);
    return frame;
}

// The broken-line test's lines of the diagnostic output so far.
std::vector<std::string> verdictLines()
{
    std::vector<std::string> lines;
    for (const std::string &line : capturedDiagLines())
        if (line.rfind("broken-line test:", 0) == 0)
            lines.push_back(line);
    return lines;
}

// What a screen reader reads of a widget: its accessible interface's texts.
QString spoken(QWidget *widget, QAccessible::Text text)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(text) : QStringLiteral("<not exposed>");
}

int frameRequests() { return static_cast<int>(requestsWith(simController(), kFrameRaw).size()); }

TEST(RawGraphWindow, TitleSizeAndButton)
{
    auto view = openView();
    EXPECT_EQ(view->windowTitle(), "Raw Graph");
    EXPECT_EQ(view->size(), QSize(830, 685));
    EXPECT_EQ(view->testButton()->text(), "Test TP");
    EXPECT_EQ(view->testButton()->geometry(), QRect(15, 15, 80, 40));
    EXPECT_TRUE(view->testButton()->isEnabled());
    EXPECT_EQ(view->testState(), RawGraph::Live);
    EXPECT_EQ(view->verdictLabel()->geometry(), QRect(110, 15, 610, 40));
    EXPECT_EQ(view->verdictLabel()->text(), "") << "no verdict before a test";
    EXPECT_EQ(view->saveButton()->text(), "Save…");
    EXPECT_EQ(view->saveButton()->geometry(), QRect(735, 15, 80, 40));
    expectControlsApartAboveTheGrid(*view);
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
    tick(*view);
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
    tick(*view);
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
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    config.touches = {{2048, 2048}};
    auto view = openView(config);
    onController([] { state().txChannels = 0; });
    tick(*view);
    const QImage image = renderView(*view);
    EXPECT_EQ(pixel(image, 100, 100), untouched());
    EXPECT_EQ(pixel(image, 415, 370), QColor(255, 0, 0));
}

// A shape whose bytes did not fit the frame buffer comes without them.
TEST(RawGraphCells, ShapeBeyondItsBytesDrawsNoCells)
{
    auto view = openView();
    SensorFrame frame;
    frame.columns = 250;
    frame.rows = 250;
    frame.bytes.assign(24 * 48, 200);
    view->showFrame(frame);
    const QImage image = renderView(*view);
    EXPECT_EQ(pixel(image, 15, 70), untouched());
    EXPECT_EQ(pixel(image, 814, 669), untouched());
}

TEST(RawGraphLive, FailedReadKeepsThePictureAndSendsNothingWhileDisconnected)
{
    auto view = openView();
    tick(*view);
    const QImage before = renderView(*view);
    simController().unplug();
    tick(*view);
    EXPECT_EQ(renderView(*view), before);
    EXPECT_EQ(onController([] { return state().connected; }), 1)
        << "the live view leaves the flag to the main window";

    onController([] { state().connected = 0; });
    simController().clearTransferLog();
    tick(*view);
    EXPECT_EQ(simController().setFeatureCount(), 0);
}

// The main window's poll may wait behind the view's reads: the view itself
// says the controller is gone once its reads find none, keeps the last
// picture under the words, and takes them away when frames come again.
TEST(RawGraphLive, FramesThatStopForAnUnpluggedControllerSaySo)
{
    auto view = openView();
    view->show();
    tick(*view);
    GridOverlay *grid = view->gridOverlay();
    ASSERT_EQ(grid->text(), "");
    const QImage before = renderView(*view);

    simController().unplug();
    for (int n = 0; n < 3; ++n)
        tick(*view);
    EXPECT_EQ(grid->text(), GridOverlay::noControllerText());
    EXPECT_EQ(spoken(grid, QAccessible::Description), GridOverlay::noControllerText());
    EXPECT_EQ(renderView(*view), before);

    simController().replug();
    tick(*view);
    EXPECT_EQ(grid->text(), "");
}

// The touches that came with a frame are drawn with it: two touches, then
// one, leave the second stale in the record, never on the screen.
TEST(RawGraphLive, OnlyTheTouchesOfTheNewestReadAreDrawn)
{
    auto reads = std::make_shared<std::atomic<int>>(0);
    SimConfig config;
    config.replyOverride = [reads](std::uint8_t command, int, SimReport &reply) {
        if (command != kCmdReadTouches)
            return;
        reply.fill(0);
        reply[0] = ++*reads == 1 ? 2 : 1;
        // Touch 0 at (0, 0); touch 1 at (2048, 2048), little-endian.
        reply[5] = 0x00;
        reply[6] = 0x08;
        reply[7] = 0x00;
        reply[8] = 0x08;
    };
    auto view = openView(config);
    tick(*view);
    ASSERT_EQ(pixel(renderView(*view), 415, 370), QColor(255, 0, 0)) << "two touches first";
    tick(*view);
    const QImage image = renderView(*view);
    EXPECT_EQ(pixel(image, 15, 70), QColor(255, 0, 0));
    EXPECT_NE(pixel(image, 415, 370), QColor(255, 0, 0));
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
    view->showFrame(touchesOnly({{static_cast<std::int16_t>(d.x), static_cast<std::int16_t>(d.y)}}));
    const QImage image = renderView(*view, QSize(1100, 900));
    expectDotAt(image, d.centreX, d.centreY);
}

INSTANTIATE_TEST_SUITE_P(Positions, RawGraphDots,
                         ::testing::Values(DotCase{0, 0, 15, 70}, DotCase{2048, 1024, 415, 220},
                                           // x 4095 reaches past the grid's right edge.
                                           DotCase{4095, 4095, 815, 670},
                                           DotCase{5000, 300, 991, 113}));

TEST(RawGraphDots, TouchFromTheControllerIsDrawn)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    config.touches = {{2048, 1024}};
    auto view = openView(config);
    tick(*view);
    EXPECT_EQ(onController([] { return state().touchCount; }), 1);
    EXPECT_EQ(pixel(renderView(*view), 415, 220), QColor(255, 0, 0));
}

// --- broken-line test --------------------------------------------------

TEST(BrokenLineTest, BrokenTxShowsAsTheOneDarkColumn)
{
    SimConfig config;
    config.brokenTx = 5;
    auto view = openView(config);
    tick(*view);

    view->testButton()->click();
    EXPECT_FALSE(view->testButton()->isEnabled());
    EXPECT_EQ(view->testButton()->text(), "Wait");
    EXPECT_EQ(view->testButton()->styleSheet(), "color:red");
    EXPECT_EQ(view->testState(), RawGraph::TestRequested);

    tick(*view);
    EXPECT_EQ(view->testState(), RawGraph::WaitFirstFrame);
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), std::vector<int>{1});
    tickUntilDone(*view);
    ASSERT_EQ(view->testState(), RawGraph::TestDone);
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), (std::vector<int>{1, 2}));

    EXPECT_EQ(view->testButton()->text(), "Test TP");
    EXPECT_EQ(view->testButton()->styleSheet(), "color:black");
    EXPECT_FALSE(view->testButton()->isEnabled()) << "a new test needs a new dialog";

    // The second frame reads 50 higher except on TX 5: every working
    // crossing shows the full rise as 160, the broken line black.
    const QImage image = renderView(*view);
    int brightest = 0;
    for (int t = 0; t < 24; ++t)
        for (int r = 0; r < 48; ++r) {
            const int rise = t == 5 ? 0 : 50;
            const int x = 15 + t * 800 / 24 + 16;
            const int y = 70 + r * 600 / 48 + 6;
            ASSERT_EQ(pixel(image, x, y), grey(rise * 160 / 50)) << t << "," << r;
            brightest = std::max(brightest, pixel(image, x, y).red());
        }
    EXPECT_EQ(brightest, 160);

    // The picture stays: later ticks send nothing.
    simController().clearTransferLog();
    tick(*view);
    tick(*view);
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

    // Nothing rose, so no line responded: the verdict does not pass it.
    EXPECT_EQ(view->verdictLabel()->toolTip(), "Did not respond: TX 0-23; RX 0-47");
    EXPECT_EQ(verdictLines().size(), 24u + 48u);
    EXPECT_EQ(verdictLines().front(), "broken-line test: TX 0 did not respond\n");
    EXPECT_EQ(verdictLines().back(), "broken-line test: RX 47 did not respond\n");
}

struct EndToEndVerdictCase {
    const char *name;
    const char *simConfig;  // ctrlsim.conf as the user writes it
    std::vector<std::string> lines;
    const char *shown;
    const char *historyLines; // the silent lines as the station history keeps them
};

class BrokenLineVerdictEndToEnd : public ::testing::TestWithParam<EndToEndVerdictCase> {};

// The simulator's own configuration file names the broken TX; the verdict
// must name the same number, in the diagnostic output and in the window.
TEST_P(BrokenLineVerdictEndToEnd, NamesTheTxTheSimulatorBroke)
{
    const EndToEndVerdictCase &c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("ctrlsim.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.simConfig);
    file.close();
    auto view = openView(loadSimConfig(file.fileName().toStdString()));
    tick(*view);
    EXPECT_TRUE(verdictLines().empty()) << "nothing before the test";
    EXPECT_EQ(view->verdictLabel()->text(), "");
    view->testButton()->click();
    tickUntilDone(*view);
    ASSERT_EQ(view->testState(), RawGraph::TestDone);
    EXPECT_EQ(verdictLines(), c.lines);
    EXPECT_EQ(view->verdictLabel()->text(), c.shown);
    // The grid is only paint: its accessible description carries the verdict.
    EXPECT_EQ(spoken(view->gridOverlay(), QAccessible::Name), "Raw sensor grid");
    EXPECT_EQ(spoken(view->gridOverlay(), QAccessible::Description),
              QStringLiteral("Broken-line test: ") + c.shown);
    // Said once: the ticks after the test add nothing.
    tick(*view);
    EXPECT_EQ(verdictLines(), c.lines);

    // And the station history has it, appended on the controller thread.
    ASSERT_TRUE(ControllerThread::instance().waitIdle());
    std::vector<HistoryEntry> entries;
    std::string error;
    ASSERT_TRUE(HistoryStore(historyPath()).read(entries, "", error)) << error;
    ASSERT_FALSE(entries.empty());
    const HistoryEntry &last = entries.back();
    EXPECT_EQ(last.action, "test-lines");
    const bool passed = *c.historyLines == '\0';
    EXPECT_EQ(last.status, passed ? 0 : 1);
    EXPECT_EQ(last.outcome, passed ? "passed" : "lines silent");
    const bool kvb = std::string(c.simConfig).find("KVB") != std::string::npos;
    EXPECT_EQ(last.product, kvb ? "KVBR2" : "KVMR1");
    EXPECT_EQ(last.silentLines, c.historyLines);
}

INSTANTIATE_TEST_SUITE_P(
    Configs, BrokenLineVerdictEndToEnd,
    ::testing::Values(
        EndToEndVerdictCase{"NoneBroken", "", {"broken-line test: all lines respond\n"}, "All lines respond", ""},
        EndToEndVerdictCase{"Tx7", "SIM_BROKEN_TX=7\n", {"broken-line test: TX 7 did not respond\n"},
                    "Did not respond: TX 7", "TX 7"},
        EndToEndVerdictCase{"FirstTx", "SIM_BROKEN_TX=0\n", {"broken-line test: TX 0 did not respond\n"},
                    "Did not respond: TX 0", "TX 0"},
        EndToEndVerdictCase{"LastTxOfTheLargest", "SIM_PRODUCT=KVB\nSIM_BROKEN_TX=141\n",
                    {"broken-line test: TX 141 did not respond\n"}, "Did not respond: TX 141",
                    "TX 141"}),
    [](const ::testing::TestParamInfo<EndToEndVerdictCase> &info) { return info.param.name; });

// A test whose second frame did not come (the controller went) gives no
// verdict: the line beside the button says why instead.
TEST(BrokenLineVerdictEndToEnd, NoVerdictWhenTheTestWasCutShort)
{
    auto view = openView();
    view->testBrokenLine();
    for (int n = 0; n < 5; ++n)
        tick(*view);
    ASSERT_NE(view->testState(), RawGraph::TestDone);
    simController().unplug();
    for (int n = 0; n < 30; ++n)
        tick(*view);
    EXPECT_TRUE(verdictLines().empty());
    EXPECT_EQ(view->verdictLabel()->toolTip(), GridOverlay::noControllerText());
}

// Opened without a controller the view is empty, and says why where the
// grid would be, to the eye and to a screen reader; "Test TP" comes back
// with the reason rather than as if nothing had been pressed. A controller
// that answers again takes the words away.
TEST(RawGraphWithoutController, SaysWhyItShowsNothing)
{
    auto view = openView();
    view->show();
    simController().unplug();
    onController([] { state().connected = 0; });
    tick(*view);
    GridOverlay *grid = view->gridOverlay();
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->text(), GridOverlay::noControllerText());
    EXPECT_EQ(grid->geometry(), sensorgrid::gridRect(view->size())) << "over the grid";
    EXPECT_EQ(spoken(grid, QAccessible::Description), GridOverlay::noControllerText());

    view->testButton()->click();
    tick(*view);
    EXPECT_EQ(view->testState(), RawGraph::Live);
    EXPECT_TRUE(view->testButton()->isEnabled());
    EXPECT_EQ(view->verdictLabel()->toolTip(), GridOverlay::noControllerText());
    EXPECT_EQ(spoken(view->verdictLabel(), QAccessible::Name), GridOverlay::noControllerText());

    simController().replug();
    onController([] { state().connected = 1; });
    tick(*view);
    EXPECT_EQ(grid->text(), "");
    EXPECT_EQ(spoken(grid, QAccessible::Description),
              QStringLiteral("Broken-line test: ") + GridOverlay::noControllerText())
        << "the last outcome stays with the grid";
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
    onController([c] {
        state().txChannels = c.tx;
        state().rxChannels = c.rx;
    });
    // The view knows the counts from its ticks.
    tick(*view);
    simController().clearTransferLog();
    view->testBrokenLine();
    EXPECT_EQ(view->testState(), c.starts ? RawGraph::TestRequested : RawGraph::Live);
    EXPECT_EQ(view->testButton()->isEnabled(), !c.starts);
    EXPECT_EQ(view->testButton()->text(), c.starts ? "Wait" : "Test TP");
    if (!c.starts) {
        tick(*view);
        EXPECT_TRUE(modesSent(simController(), kCmdTestMode).empty());
        EXPECT_EQ(view->verdictLabel()->toolTip(),
                  "The controller reports more crossings than the test can compare")
            << "a press that does nothing says why";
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
        tick(*view);
    const std::int32_t stepAtUnplug = view->testState();
    ASSERT_NE(stepAtUnplug, RawGraph::TestDone);
    simController().unplug();

    tick(*view);
    EXPECT_EQ(onController([] { return state().connected; }), 0);
    simController().clearTransferLog();
    tick(*view);
    EXPECT_EQ(simController().setFeatureCount(), 0);
    EXPECT_EQ(view->testState(), RawGraph::Live);
    EXPECT_TRUE(view->testButton()->isEnabled());
    EXPECT_EQ(view->testButton()->text(), "Test TP");
    EXPECT_EQ(view->testButton()->styleSheet(), "color:black");
}

// 0: before SetTestMode 1; 1: waiting for the first frame; then the
// later steps up to the second frame.
INSTANTIATE_TEST_SUITE_P(Steps, BrokenLineUnplug, ::testing::Values(0, 1, 3, 4, 5, 7));

struct FailedStepCase {
    const char *name;
    std::int32_t step; // the step whose first transfer fails
    std::vector<int> testModes;
};

class BrokenLineFailedStep : public ::testing::TestWithParam<FailedStepCase> {};

// A transfer that fails in the middle of the test ends it as a lost
// controller does: back to live, no verdict, the drive switched back. Above
// all a failed first frame never becomes the baseline of a verdict.
TEST_P(BrokenLineFailedStep, EndsTheTestWithoutAVerdict)
{
    const FailedStepCase &c = GetParam();
    SimConfig config;
    config.product = SimProduct::KVB;
    config.brokenTx = 7;
    auto view = openView(config);
    view->testBrokenLine();
    for (int n = 0; n < 30 && view->testState() != c.step; ++n)
        tick(*view);
    ASSERT_EQ(view->testState(), c.step);
    // The step's first reply: a request that fails unnoticed is not a
    // failed step.
    simController().updateConfig(
        [reply = simController().transferCalls() + 2](SimConfig &sim) { sim.failTransfer = reply; });
    for (int n = 0; n < 3 && view->testState() != RawGraph::Live; ++n)
        tick(*view);

    EXPECT_EQ(view->testState(), RawGraph::Live);
    EXPECT_TRUE(view->testButton()->isEnabled());
    EXPECT_TRUE(verdictLines().empty()) << verdictLines().front();
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), c.testModes);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BrokenLineFailedStep,
    ::testing::Values(FailedStepCase{"StatusBeforeTheFirstFrame", RawGraph::WaitFirstFrame, {1}},
                      FailedStepCase{"FirstFrame", RawGraph::FirstFrame, {1, 2}},
                      FailedStepCase{"StatusBeforeTheSecondFrame", RawGraph::WaitSecondFrame,
                                     {1, 2}},
                      FailedStepCase{"SecondFrame", RawGraph::SecondFrame, {1, 2}}),
    [](const ::testing::TestParamInfo<FailedStepCase> &info) { return info.param.name; });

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
            tick(*view);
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
    view.reset();
    settle();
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
    tick(*view);
    onController([] { state().connected = 0; });
    view->close();
    settle();
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), std::vector<int>{1});
}

// --- streaming -----------------------------------------------------------

void waitForTheController(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A frame takes longer than a tick: the ticks that find it still on its way
// ask for nothing more, and the next goes as soon as it has arrived.
TEST(RawGraphStream, ASlowControllerHasOneRequestOfTheViewAtATime)
{
    SimConfig config;
    config.latencyUs = 5000;  // 21 transfers a tick: over 100 ms
    auto view = openView(config);
    tickTimer(*view)->start();
    int most = 0;
    processEventsUntil([&] {
        most = std::max(most, ControllerThread::instance().pending(view.get()));
        return frameRequests() >= 4;
    });
    EXPECT_GE(frameRequests(), 4) << "the frames keep coming";
    EXPECT_EQ(most, 1);
}

TEST(RawGraphStream, AFastControllerIsAskedOncePerTick)
{
    QElapsedTimer sinceOpened;
    sinceOpened.start();
    auto view = openView();
    tickTimer(*view)->start();
    processEventsUntil([] { return frameRequests() >= 4; });
    const int asked = frameRequests();
    const qint64 elapsed = sinceOpened.elapsed();
    ASSERT_GE(asked, 4);
    EXPECT_GE(elapsed, 80 * asked) << "a request came sooner than a tick after the one before";
}

// Closing while a frame is being read: the read runs to its end on the
// controller thread and its result goes nowhere.
TEST(RawGraphStream, ClosingWhileAFrameIsReadLetsTheReadFinish)
{
    SimConfig config;
    config.latencyUs = 3000;
    auto view = openView(config);
    view->show();
    view->rePaint();
    waitForTheController([] { return frameRequests() == 1; });
    ASSERT_EQ(frameRequests(), 1);
    view->close();
    view.reset();
    settle();
    EXPECT_EQ(requestsWith(simController(), kCmdReadTouches).size(), 1u)
        << "the touches of the frame in flight were read too";
    EXPECT_EQ(frameRequests(), 1) << "nothing more was asked";
}

// The test drive is switched back after the step that was running at the
// close, not in the middle of it.
TEST(RawGraphStream, ClosingDuringTheFirstTestFrameEndsTheTestAfterIt)
{
    SimConfig config;
    config.latencyUs = 3000;
    auto view = openView(config);
    view->show();
    view->testBrokenLine();
    for (int n = 0; n < 30 && view->testState() != RawGraph::FirstFrame; ++n)
        tick(*view);
    ASSERT_EQ(view->testState(), RawGraph::FirstFrame);
    view->rePaint();
    waitForTheController([] { return !requestsWith(simController(), 'U').empty(); });
    view->close();
    view.reset();
    settle();
    EXPECT_EQ(modesSent(simController(), kCmdTestMode), (std::vector<int>{1, 2, 2}));
    // From the test frame's request on: the step's own switch, then the close's.
    std::vector<int> tail;
    bool inStep = false;
    for (const SimReport &r : simController().setFeatureLog()) {
        inStep = inStep || r[1] == 'U';
        if (inStep)
            tail.push_back(r[1] == kCmdTestMode ? 1000 + r[2] : r[1]);
    }
    EXPECT_EQ(tail, (std::vector<int>{'U', 1002, 1002}));
}

} // namespace
