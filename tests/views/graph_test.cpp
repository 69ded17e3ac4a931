// The threshold graph against the simulated controller: the grey mapping of
// the threshold frame, the clamped dots and the threshold controls.
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/Graph.h"
#include "views/GridOverlay.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr std::uint8_t kCmdSetThreshold = 0x04;
constexpr std::uint8_t kFrameThreshold = 'R';

QTimer *tickTimer(Graph &graph)
{
    return graph.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
}

// A view whose 80 ms timer the test drives by hand, with the controller's
// threshold already shown.
std::unique_ptr<Graph> openGraph(const SimConfig &config = SimConfig{})
{
    resetWorld(config);
    EXPECT_EQ(onController([] { return ReadStatus(); }), 1);
    simController().clearTransferLog();
    auto graph = std::make_unique<Graph>();
    tickTimer(*graph)->stop();
    settle();
    return graph;
}

// One tick, and its frame back in the view.
void tick(Graph &graph)
{
    graph.rePaint();
    settle();
}

// A threshold frame of `columns` x `rows` crossings, every byte 0.
SensorFrame blankFrame(int columns, int rows)
{
    SensorFrame frame;
    frame.columns = columns;
    frame.rows = rows;
    frame.bytes.assign(static_cast<size_t>((columns + 1) * (rows + 2)), 0);
    return frame;
}

// Each control named for what it is, as a screen reader reads it: "+",
// "-" and "Save…" say little, and the slider has no text at all. Without a
// controller the grid says why it stays empty, until one answers.
TEST(GraphWindow, ControlsAreNamedAndAMissingControllerIsSaid)
{
    auto graph = openGraph();
    graph->show();
    const auto spoken = [](QWidget *widget, QAccessible::Text text) {
        return QAccessible::queryAccessibleInterface(widget)->text(text);
    };
    EXPECT_EQ(spoken(graph->thresholdSlider(), QAccessible::Name), "Threshold");
    EXPECT_EQ(spoken(graph->minusButton(), QAccessible::Name), "Lower threshold");
    EXPECT_EQ(spoken(graph->plusButton(), QAccessible::Name), "Raise threshold");
    EXPECT_EQ(spoken(graph->saveButton(), QAccessible::Name), "Save frame");
    EXPECT_EQ(spoken(graph->gridOverlay(), QAccessible::Name), "Threshold grid");
    tick(*graph);
    EXPECT_EQ(graph->gridOverlay()->text(), "");

    // Told by the main window's poll, or (the poll waiting behind the
    // view's reads) by the view's own reads finding no controller.
    for (const bool windowNoticed : {true, false}) {
        simController().unplug();
        if (windowNoticed)
            onController([] { state().connected = 0; });
        for (int n = 0; n < 3; ++n)
            tick(*graph);
        EXPECT_TRUE(graph->gridOverlay()->isVisible());
        EXPECT_EQ(graph->gridOverlay()->text(), GridOverlay::noControllerText()) << windowNoticed;
        EXPECT_EQ(spoken(graph->gridOverlay(), QAccessible::Description),
                  GridOverlay::noControllerText());

        simController().replug();
        onController([] { state().connected = 1; });
        tick(*graph);
        EXPECT_EQ(graph->gridOverlay()->text(), "") << windowNoticed;
    }
}

TEST(GraphWindow, ControlsAndOpeningSendsNothing)
{
    auto graph = openGraph();
    EXPECT_EQ(graph->windowTitle(), "Graph");
    EXPECT_EQ(graph->size(), QSize(830, 685));
    EXPECT_EQ(graph->minusButton()->text(), "-");
    EXPECT_EQ(graph->plusButton()->text(), "+");
    EXPECT_EQ(graph->thresholdLabel()->text(), "Threshold:30");
    EXPECT_EQ(graph->thresholdSlider()->geometry(), QRect(205, 15, 420, 40));
    EXPECT_EQ(graph->thresholdSlider()->orientation(), Qt::Horizontal);
    EXPECT_TRUE(graph->thresholdSlider()->isEnabled());
    EXPECT_TRUE(graph->plusButton()->isEnabled());
    EXPECT_EQ(graph->saveButton()->text(), "Save…");
    EXPECT_EQ(graph->saveButton()->geometry(), QRect(735, 15, 80, 40));
    expectControlsApartAboveTheGrid(*graph);
    EXPECT_EQ(simController().setFeatureCount(), 0);
}

// The threshold comes from the controller thread: until it is there the
// controls cannot send one made up from nothing.
TEST(GraphWindow, ControlsWaitForTheControllersThreshold)
{
    resetWorld();
    auto graph = std::make_unique<Graph>();
    tickTimer(*graph)->stop();
    EXPECT_FALSE(graph->thresholdSlider()->isEnabled());
    EXPECT_FALSE(graph->minusButton()->isEnabled());
    EXPECT_FALSE(graph->plusButton()->isEnabled());
    EXPECT_EQ(graph->thresholdLabel()->text(), "Threshold:");
    settle();
    EXPECT_TRUE(graph->minusButton()->isEnabled());
    EXPECT_EQ(graph->thresholdLabel()->text(), "Threshold:30");
}

TEST(GraphCells, ThresholdFrameInGreyAtEveryCellCentre)
{
    auto graph = openGraph();
    tick(*graph);
    const QImage image = renderView(*graph);
    for (int t = 1; t <= 24; ++t)
        for (int r = 1; r <= 48; ++r) {
            const int g = std::clamp(12 * thresholdPattern(t, r), 0, 255);
            const int x = 15 + (t - 1) * 800 / 24 + 16;
            const int y = 70 + (r - 1) * 600 / 48 + 6;
            ASSERT_EQ(pixel(image, x, y), grey(g)) << t << "," << r;
        }
    EXPECT_EQ(pixel(image, 14, 70), untouched());
    EXPECT_EQ(pixel(image, 815, 669), untouched());
}

struct GreyCase {
    int value;  // signed cell value
    int grey;
};

class GraphGrey : public ::testing::TestWithParam<GreyCase> {};

// 12 grey levels per count: 0..21 in steps, 22 and above white, below 0 black.
TEST_P(GraphGrey, CellValueToGrey)
{
    auto graph = openGraph();
    // Column 3, row 2 of the 24 x 48 frame: pixels 81..114, 82..94.
    SensorFrame frame = blankFrame(24, 48);
    frame.bytes[3 * 50 + 2] = static_cast<std::uint8_t>(GetParam().value);
    graph->showFrame(frame);
    const QImage image = renderView(*graph);
    EXPECT_EQ(pixel(image, 81, 82), grey(GetParam().grey));
    EXPECT_EQ(pixel(image, 114, 94), grey(GetParam().grey));
}

INSTANTIATE_TEST_SUITE_P(Values, GraphGrey,
                         ::testing::Values(GreyCase{0, 0}, GreyCase{1, 12}, GreyCase{21, 252},
                                           GreyCase{22, 255}, GreyCase{127, 255},
                                           GreyCase{-1, 0}, GreyCase{-3, 0}, GreyCase{-128, 0}));

TEST(GraphCells, BorderBytesAreNotDrawn)
{
    auto graph = openGraph();
    // Column 0 and the first and last byte of each column are borders.
    SensorFrame frame = blankFrame(24, 48);
    std::fill(frame.bytes.begin(), frame.bytes.begin() + 50, 22);
    frame.bytes[50] = 22;
    frame.bytes[99] = 22;
    frame.bytes[51] = 5;
    graph->showFrame(frame);
    const QImage image = renderView(*graph);
    EXPECT_EQ(pixel(image, 15, 70), grey(60));
    EXPECT_EQ(pixel(image, 15, 669), grey(0));
}

TEST(GraphCells, FailedReadKeepsThePicture)
{
    auto graph = openGraph();
    tick(*graph);
    const QImage before = renderView(*graph);
    simController().unplug();
    tick(*graph);
    EXPECT_EQ(renderView(*graph), before);
    // Still usable: the threshold control works without a controller.
    graph->minusButton()->click();
    EXPECT_EQ(graph->thresholdLabel()->text(), "Threshold:29");
}

struct GraphDotCase {
    int x, y;
    int centreX, centreY;
};

class GraphDots : public ::testing::TestWithParam<GraphDotCase> {};

// The same mapping as the raw view, but kept within 0..800 and 0..600.
TEST_P(GraphDots, DotIsCentredOnTheClampedPosition)
{
    const GraphDotCase &d = GetParam();
    auto graph = openGraph();
    SensorFrame frame;
    frame.touches = {{static_cast<std::int16_t>(d.x), static_cast<std::int16_t>(d.y)}};
    graph->showFrame(frame);
    const QImage image = renderView(*graph, QSize(1100, 900));
    expectDotAt(image, d.centreX, d.centreY);
}

INSTANTIATE_TEST_SUITE_P(Positions, GraphDots,
                         ::testing::Values(GraphDotCase{2048, 1024, 415, 220},
                                           GraphDotCase{5000, 300, 815, 113},
                                           GraphDotCase{300, 5000, 73, 670},
                                           GraphDotCase{-100, -3000, 15, 70},
                                           GraphDotCase{4095, 4095, 815, 670}));

struct ThresholdStepCase {
    const char *name;
    int threshold;  // the controller's, at opening
    bool plus;      // which button
    int slider;     // slider value afterwards
    std::vector<int> sent;
    const char *label;
};

class GraphThreshold : public ::testing::TestWithParam<ThresholdStepCase> {};

TEST_P(GraphThreshold, ButtonsStepTheSliderAndSendOnlyRealChanges)
{
    const ThresholdStepCase &c = GetParam();
    SimConfig config;
    config.settings.threshold = c.threshold;
    auto graph = openGraph(config);
    EXPECT_EQ(onController([] { return state().threshold; }), c.threshold);
    (c.plus ? graph->plusButton() : graph->minusButton())->click();
    EXPECT_EQ(graph->thresholdSlider()->value(), c.slider);
    EXPECT_EQ(graph->thresholdLabel()->text(), c.label);
    settle();
    EXPECT_EQ(modesSent(simController(), kCmdSetThreshold), c.sent);
    if (!c.sent.empty()) {
        EXPECT_EQ(onController([] { return state().threshold; }), c.sent.back());
        EXPECT_EQ(simController().settings().threshold, c.sent.back());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GraphThreshold,
    ::testing::Values(ThresholdStepCase{"PlusAtTop", 30, true, 30, {}, "Threshold:30"},
                      ThresholdStepCase{"MinusAtBottom", 4, false, 4, {}, "Threshold:4"},
                      ThresholdStepCase{"Plus", 10, true, 11, {11}, "Threshold:11"},
                      ThresholdStepCase{"Minus", 10, false, 9, {9}, "Threshold:9"},
                      // The slider cannot show 40; the label keeps the
                      // controller's number until the first real change.
                      ThresholdStepCase{"PlusAboveRange", 40, true, 30, {}, "Threshold:40"},
                      ThresholdStepCase{"MinusAboveRange", 40, false, 29, {29}, "Threshold:29"}),
    [](const ::testing::TestParamInfo<ThresholdStepCase> &info) { return info.param.name; });

TEST(GraphThreshold, SliderDragSendsEachValue)
{
    auto graph = openGraph();
    graph->thresholdSlider()->setValue(12);
    graph->thresholdSlider()->setValue(4);
    settle();
    EXPECT_EQ(modesSent(simController(), kCmdSetThreshold), (std::vector<int>{12, 4}));
    EXPECT_EQ(simController().settings().threshold, 4);
    EXPECT_EQ(graph->thresholdLabel()->text(), "Threshold:4");
}

TEST(GraphThreshold, AThresholdSetJustBeforeClosingStillReachesTheController)
{
    auto graph = openGraph();
    graph->show();
    graph->minusButton()->click();
    graph->close();
    graph.reset();
    settle();
    EXPECT_EQ(modesSent(simController(), kCmdSetThreshold), std::vector<int>{29});
    EXPECT_EQ(simController().settings().threshold, 29);
}

// --- streaming -----------------------------------------------------------

int countBefore(std::uint8_t command, std::uint8_t until)
{
    int count = 0;
    for (const SimReport &r : simController().setFeatureLog()) {
        if (r[1] == until)
            break;
        count += r[1] == command ? 1 : 0;
    }
    return count;
}

// The largest sensor at a real controller's pace: a threshold frame is
// almost half a second of transfers. A threshold set meanwhile waits for the
// frame on its way and for no other.
TEST(GraphStream, ThresholdWaitsForAtMostTheFrameOnItsWay)
{
    SimConfig config;
    config.product = SimProduct::KVB;
    config.latencyUs = 2500;
    auto graph = openGraph(config);
    tickTimer(*graph)->start();
    processEventsUntil([] { return !requestsWith(simController(), kFrameThreshold).empty(); });
    // Ticks that find the frame still on its way.
    QElapsedTimer ticking;
    ticking.start();
    processEventsUntil([&] { return ticking.elapsed() >= 250; });
    const int framesDone = static_cast<int>(requestsWith(simController(), kCmdReadTouches).size());

    graph->minusButton()->click();
    EXPECT_EQ(graph->thresholdLabel()->text(), "Threshold:29") << "the label answers at once";
    processEventsUntil([] { return !requestsWith(simController(), kCmdSetThreshold).empty(); });
    tickTimer(*graph)->stop();
    ASSERT_EQ(modesSent(simController(), kCmdSetThreshold), std::vector<int>{29});
    EXPECT_LE(countBefore(kFrameThreshold, kCmdSetThreshold), framesDone + 1);
}

} // namespace

namespace {

// More electrodes than pixels: a crossing thinner than a pixel shows
// nowhere, and each pixel line belongs to the one row that covers it.
TEST(GraphCells, RowsThinnerThanAPixel)
{
    auto graph = openGraph();
    SensorFrame frame = blankFrame(40, 700);
    const int stride = 702;
    for (int t = 1; t <= 40; ++t)
        for (int r = 1; r <= 700; ++r)
            frame.bytes[static_cast<size_t>(t * stride + r)] = static_cast<std::uint8_t>(r % 20);
    graph->showFrame(frame);
    const QImage image = renderView(*graph);
    // Row 1 (from 0) spans 0 * 600 / 700 = 0 up to 1200 / 700 = 1: line 0.
    // Row 0 spans nothing. Row 699 ends the grid on line 599.
    EXPECT_EQ(pixel(image, 15, 70), grey(12 * (2 % 20)));
    EXPECT_EQ(pixel(image, 814, 669), grey(12 * (700 % 20)));
    // Rows 350 and 351 both start on line 300; 350 ends there too, so the
    // line is 351's, i.e. frame row 352.
    EXPECT_EQ(pixel(image, 400, 370), grey(12 * (352 % 20)));
}

} // namespace
