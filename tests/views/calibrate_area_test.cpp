// The touch area calibration window against the simulated controller: the
// targets, the drag rules, the finish and every way back to the main window.
#include "dialogs/Message.h"
#include "dialogs/ModalRunner.h"
#include "dialogs/Prompt.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "tests/window/OtherProgram.h"
#include "views/CalibrateArea.h"
#include "views/ScreenSize.h"
#include "views/DisplayRotation.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

namespace {

// Command bytes as they sit in byte 1 of each set-feature request; the log checks and requestsWith
// compare against them.
constexpr std::uint8_t kCmdTouchEnable = 0x01;
constexpr std::uint8_t kCmdStartCalibration = 0x02;
constexpr std::uint8_t kCmdTouchArea = 0x03;
constexpr std::uint8_t kCmdAreaMode = 0x05;
constexpr std::uint8_t kCmdCalibrationStatus = 0x50;
// The screen size the window is told; the expected targets derive from it, e.g. a tenth in is 1920
// / 10 = 192 and 1080 / 10 = 108.
const QSize kDesktop(1920, 1080);
// Expected pixel colours: green fills the progress disk, black marks the target, blue draws the
// frame and red fills the dragged rectangle.
const QColor kGreen(0, 255, 0);
const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

// What a SetTouchArea request carries.
struct AreaSent {
    // Fields in the order decodeArea reads them: the mode from byte 2, then six two-byte values.
    int mode, width, height, left, right, top, bottom;
    bool operator==(const AreaSent &o) const
    {
        return mode == o.mode && width == o.width && height == o.height && left == o.left &&
               right == o.right && top == o.top && bottom == o.bottom;
    }
};

std::ostream &operator<<(std::ostream &os, const AreaSent &a)
{
    return os << "mode " << a.mode << " screen " << a.width << "x" << a.height << " left "
              << a.left << " right " << a.right << " top " << a.top << " bottom " << a.bottom;
}

// Each value after the mode is big-endian over two bytes, e.g. bytes 7 and 128 give 7 * 256 + 128
// = 1920.
AreaSent decodeArea(const SimReport &r)
{
    auto be = [&](int i) { return r[i] * 256 + r[i + 1]; };
    return {r[2], be(3), be(5), be(7), be(9), be(11), be(13)};
}

class CalibrateAreaTest : public ::testing::Test {
protected:
    // The scripted hook must join the config before resetWorld, or the reset simulator would run
    // without it.
    void open(SimConfig config = SimConfig{}, int rotation = 0)
    {
        calibration.install(config);
        resetWorld(config);
        setScreenSizeQuery([] { return kDesktop; });
        setDisplayRotationSource([rotation] { return rotation; });
        // The status read has to succeed before the window is built; the record checks that follow
        // (area mode, touch reporting) depend on it.
        ASSERT_EQ(onController([] { return ReadStatus(); }), 1);
        // Every dialog run through the modal hook is passed to answer(), which records it and
        // closes it without waiting for a user.
        setModalHook([this](QDialog &dialog) { answer(dialog); });
        mainWindow.show();
        // The status read's traffic is cleared, so the log holds only what the window itself
        // sends.
        simController().clearTransferLog();
        area = std::make_unique<CalibrateArea>(&mainWindow);
        ASSERT_EQ(simController().setFeatureCount(), 0) << "construction sends nothing";
    }

    // The hooks are global, so each is cleared here to keep one test's screen, rotation or dialog
    // answers out of the next.
    void TearDown() override
    {
        setModalHook({});
        setDisplayRotationSource({});
        setScreenSizeQuery({});
    }

    // Answers the dialogs the window raises, as the user would.
    void answer(QDialog &dialog)
    {
        // A Message is closed with Escape when escapeMessage is set, otherwise with OK or Cancel
        // as answerOk says.
        if (auto *message = qobject_cast<Message *>(&dialog)) {
            dialogs.push_back("Message");
            if (escapeMessage)
                QTest::keyClick(message, Qt::Key_Escape);
            else
                (answerOk ? message->okButton() : message->cancelButton())->click();
        } else if (auto *prompt = qobject_cast<Prompt *>(&dialog)) {
            // The notice text is recorded too, so the drag cases can tell a too-small prompt apart
            // from any other.
            dialogs.push_back("Prompt: " + prompt->noticeLabel()->text());
            prompt->okButton()->click();
        } else {
            // Any other dialog is recorded and rejected, so a test comparing `dialogs` fails
            // instead of hanging.
            dialogs.push_back("unexpected dialog");
            dialog.reject();
        }
    }

    // sendEvent delivers the event synchronously, so the window's mouse handlers and any dialog
    // they raise are done before this returns.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(at), QPointF(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(area.get(), &event);
    }
    // A press reports the left button both as the cause and as held; a move holds it with no
    // cause; a release holds nothing.
    void press(QPoint at) { mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void moveTo(QPoint at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint at) { mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    // Only one move lies between press and release, so the window sees the end point just before
    // the button comes up.
    void drag(QPoint from, QPoint to)
    {
        press(from);
        moveTo(to);
        release(to);
    }

    // The first direct-child timer of the window, which the tests treat as its poll timer (80 ms,
    // as the first start test checks).
    QTimer *timer() const
    {
        return area->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    }
    QComboBox *modeBox() const { return area->findChild<QComboBox *>("modeBox"); }

    // Rendered at the desktop size, so image coordinates equal screen coordinates.
    QImage paint() { return renderView(*area, kDesktop); }

    // Starts a calibration and lets its start reach the window.
    void start()
    {
        // calStart queues work on the controller thread; settle waits until it has run and its
        // result is back in the window.
        area->calStart();
        settle();
    }

    // One progress poll, and its result back in the window.
    void poll()
    {
        // rePaint does what one timer tick does: it asks for progress, and settle brings the
        // answer back.
        area->rePaint();
        settle();
    }

    // The controller reports this step and progress at the next poll.
    void controllerReports(int step, int progress)
    {
        // The scripted values only appear in the ReadCalibration reply, so they are seen at the
        // next poll.
        calibration.report(step, progress);
        poll();
    }

    // Polls and paints until the window has finished, as the timer and the
    // repaints would; then lets its last commands reach the controller.
    bool runToFinish(int limit = 200)
    {
        // No step is scripted here, so the simulator walks its own targets; each round polls and
        // paints until the poll timer stops, or gives up after `limit` rounds and returns false.
        for (int n = 0; n < limit; ++n) {
            poll();
            paint();
            if (!timer()->isActive()) {
                // The finish queues its last commands; settle lets them reach the simulator and
                // processEvents delivers what is still pending.
                settle();
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }

    std::optional<AreaSent> lastAreaSent() const
    {
        // Only the latest SetTouchArea counts; nullopt when none was sent.
        const auto sent = requestsWith(simController(), kCmdTouchArea);
        if (sent.empty())
            return std::nullopt;
        return decodeArea(sent.back());
    }

    // The hook installed in open copies a shared pointer, so report() can still change its answers
    // after the install.
    ScriptedCalibration calibration;
    // Parent of the calibration window; the tests expect it hidden while calibrating and shown
    // again afterwards.
    QWidget mainWindow;
    std::unique_ptr<CalibrateArea> area;
    // Each dialog answer() handled, in the order they came.
    std::vector<QString> dialogs;
    bool answerOk = true;
    // When set, Escape is used and answerOk is not consulted.
    bool escapeMessage = false;
};

// The simulator starts with this area mode; 1 shows as "Erea mode" in the box, 0 as "Normal mode".
SimConfig areaModeConfig(int mode)
{
    SimConfig config;
    config.settings.areaMode = mode;
    return config;
}

// --- start ---------------------------------------------------------------

TEST_F(CalibrateAreaTest, StartInAreaModeSelectsItBeforeTheCalibrationStarts)
{
    open(areaModeConfig(1));
    ASSERT_EQ(onController([] { return state().areaMode; }), 1);
    ASSERT_EQ(onController([] { return state().usbEnabled; }), 1);
    // No settle yet, so the mode box can be seen disabled while the start is still on the
    // controller thread.
    area->calStart();
    EXPECT_FALSE(modeBox()->isEnabled()) << "the mode waits for the record's";
    settle();
    EXPECT_TRUE(modeBox()->isEnabled());

    // Four requests: the status read, touch reporting off, area mode 1, then the start itself.
    const auto log = simController().setFeatureLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0][1], kCmdCalibrationStatus) << "what to give back is read first";
    EXPECT_EQ(log[1][1], kCmdTouchEnable);
    EXPECT_EQ(log[1][2], 0) << "touch reporting off while calibrating";
    EXPECT_EQ(log[2][1], kCmdAreaMode);
    EXPECT_EQ(log[2][2], 1);
    EXPECT_EQ(log[3][1], kCmdStartCalibration);

    EXPECT_EQ(modeBox()->currentText(), "Erea mode");
    EXPECT_EQ(area->findChild<QLabel *>("hintLabel")->text(),
              " use the left\n button to draw\n touch area");
    EXPECT_TRUE(area->isVisible());
    EXPECT_TRUE(area->isFullScreen());
    EXPECT_TRUE(area->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(mainWindow.isVisible());
    // The start shows the window and begins polling every 80 ms.
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 80);
}

TEST_F(CalibrateAreaTest, StartInNormalModeSendsNoAreaMode)
{
    open();
    start();
    const auto log = simController().setFeatureLog();
    // With area mode 0 the area-mode request is left out, so only three requests go.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0][1], kCmdCalibrationStatus);
    EXPECT_EQ(log[1][1], kCmdTouchEnable);
    EXPECT_EQ(log[2][1], kCmdStartCalibration);
    EXPECT_EQ(modeBox()->currentText(), "Normal mode");
    EXPECT_EQ(area->findChild<QLabel *>("hintLabel")->text(), "");
    EXPECT_EQ(area->workingRect(), QRect(QPoint(0, 0), kDesktop));
}

TEST_F(CalibrateAreaTest, ControlsSitInTheMiddleOfTheScreen)
{
    open();
    // cx 960, cy 540, ux 48, uy 27.
    EXPECT_EQ(modeBox()->geometry(), QRect(864, 486, 192, 27));
    // The hint sits right under the mode box: y 486 + 27 = 513, height 2 * 27 = 54; the box is 4 *
    // 48 = 192 wide and starts at 960 - 96 = 864.
    EXPECT_EQ(area->findChild<QLabel *>("hintLabel")->geometry(), QRect(864, 513, 192, 54));
    auto *quit = area->findChild<QPushButton *>("quitButton");
    // Quit sits under the hint at 513 + 54 = 567, 2 * 48 = 96 wide from 960 - 48 = 912.
    EXPECT_EQ(quit->geometry(), QRect(912, 567, 96, 54));
    EXPECT_EQ(quit->text(), "Quit");
    EXPECT_EQ(modeBox()->itemText(0), "Normal mode");
    EXPECT_EQ(modeBox()->itemText(1), "Erea mode");
}

// --- targets ---------------------------------------------------------------

struct TargetCase {
    // A rotation of 0 to 3, and the point expected for each of the four targets.
    int rotation;
    std::array<QPoint, 4> targets;
};

class CalibrateTargets : public CalibrateAreaTest,
                         public ::testing::WithParamInterface<TargetCase> {};

// On a rotated display the controller's corner k is a different corner of
// what the user sees.
TEST_P(CalibrateTargets, CornersAtATenthInsideTheScreen)
{
    open(SimConfig{}, GetParam().rotation);
    start();
    EXPECT_EQ(area->rotation(), GetParam().rotation);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(area->target(i), GetParam().targets[static_cast<size_t>(i)]) << "target " << i;
}

// A tenth inside each edge: 192 and 108, then 1920 - 192 = 1728 and 1080 - 108 = 972.
const QPoint c0(192, 108), c1(1728, 108), c2(1728, 972), c3(192, 972);
// Each quarter turn moves the list on by one corner, so at rotation 1 target 0 sits at c1.
INSTANTIATE_TEST_SUITE_P(Rotations, CalibrateTargets,
                         ::testing::Values(TargetCase{0, {c0, c1, c2, c3}},
                                           TargetCase{1, {c1, c2, c3, c0}},
                                           TargetCase{2, {c2, c3, c0, c1}},
                                           TargetCase{3, {c3, c0, c1, c2}}));

TEST_F(CalibrateAreaTest, UnknownRotationCountsAsNone)
{
    // Rotation 7 falls outside 0 to 3, and the window uses 0.
    open(SimConfig{}, 7);
    start();
    EXPECT_EQ(area->rotation(), 0);
    EXPECT_EQ(area->target(0), c0);
}

TEST_F(CalibrateAreaTest, TargetWithHalfProgressAndTheWorkingFrame)
{
    open();
    start();
    controllerReports(1, 75);
    const QImage image = paint();
    // s = 1080 / 15 = 72; the disk's radius is 72 * 75 / 150 = 36.
    EXPECT_EQ(pixel(image, 192 + 20, 108 + 20), kGreen);
    EXPECT_EQ(pixel(image, 192 - 20, 108 - 20), kGreen);
    EXPECT_EQ(pixel(image, 192 + 30, 108 + 30), untouched());
    EXPECT_EQ(pixel(image, 192 + 45, 108 + 45), untouched());
    EXPECT_EQ(pixel(image, 192, 108), kBlack);
    // The black target marks reach 60 to the right and 70 up from the centre, but not 90 to the
    // right.
    EXPECT_EQ(pixel(image, 192 + 60, 108), kBlack);
    EXPECT_EQ(pixel(image, 192, 108 - 70), kBlack);
    EXPECT_EQ(pixel(image, 192 + 90, 108), untouched());
    // The blue frame runs along the outermost pixels of the screen.
    for (QPoint corner : {QPoint(0, 0), QPoint(1919, 0), QPoint(0, 1079), QPoint(1919, 1079),
                          QPoint(960, 0), QPoint(0, 540)})
        EXPECT_EQ(pixel(image, corner.x(), corner.y()), kBlue) << corner.x() << "," << corner.y();
    // (1, 1) lies just inside the frame and stays untouched.
    EXPECT_EQ(pixel(image, 1, 1), untouched());

    controllerReports(1, 150);
    // At 150 the radius is 72 * 150 / 150 = 72, so the point about 64 away is now inside.
    EXPECT_EQ(pixel(paint(), 192 + 45, 108 + 45), kGreen) << "full progress fills the circle";
}

struct CalibrationStepCase {
    int step;
    // Which target shows its disk for the step; -1 means none does.
    int target;  // -1 none
};

class CalibrateSteps : public CalibrateAreaTest, public ::testing::WithParamInterface<CalibrationStepCase> {};

TEST_P(CalibrateSteps, StepShowsItsTarget)
{
    open();
    start();
    controllerReports(GetParam().step, 100);
    const QImage image = paint();
    for (int i = 0; i < 4; ++i) {
        const QPoint t = area->target(i);
        // At progress 100 the radius is 72 * 100 / 150 = 48, so a point about 28 away is green
        // only on the target the step shows.
        EXPECT_EQ(pixel(image, t.x() + 20, t.y() + 20) == kGreen, i == GetParam().target)
            << "target " << i;
    }
}

// Going by these cases, steps 1, 2, 3 and 10 show targets 0, 1, 3 and 2; steps 0, 5 and -1 show
// none.
INSTANTIATE_TEST_SUITE_P(Steps, CalibrateSteps,
                         ::testing::Values(CalibrationStepCase{1, 0}, CalibrationStepCase{2, 1}, CalibrationStepCase{3, 3},
                                           CalibrationStepCase{10, 2}, CalibrationStepCase{0, -1}, CalibrationStepCase{5, -1},
                                           CalibrationStepCase{-1, -1}));

// --- drawing the area ----------------------------------------------------------

struct DragCase {
    const char *name;
    QPoint from, to;
    // Whether the confirming Message is answered OK.
    bool ok;
    std::vector<QString> dialogs;
    // The working rectangle expected once the drag is over.
    QRect working;
};

class CalibrateDrag : public CalibrateAreaTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(CalibrateDrag, DragRules)
{
    const DragCase &c = GetParam();
    // Area mode 1 is set, because drags are ignored in normal mode.
    open(areaModeConfig(1));
    start();
    // Cleared after the start, so only what the drag sends is counted.
    simController().clearTransferLog();
    answerOk = c.ok;
    drag(c.from, c.to);
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(area->workingRect(), c.working);
    EXPECT_FALSE(area->isDragging());
    EXPECT_EQ(simController().setFeatureCount(), 0) << "nothing is sent before the finish";
}

const QRect kFull(QPoint(0, 0), QSize(1920, 1080));
// The drag from (100, 50) to (1100, 650) keeps its press corner, with the release point one past
// its bottom-right: 1000 by 600.
const QRect kDrawn(QPoint(100, 50), QPoint(1099, 649));
// Going by these cases, drags under 80 wide get no reaction; below 480 by 270 (a quarter of 1920
// by 1080) they get the prompt; from 480 by 270 up they are asked about.
INSTANTIATE_TEST_SUITE_P(
    Drags, CalibrateDrag,
    ::testing::Values(
        DragCase{"Narrow79", {500, 100}, {579, 600}, true, {}, kFull},
        DragCase{"NarrowLeftward79", {579, 100}, {500, 600}, true, {}, kFull},
        DragCase{"TooLow", {100, 100}, {700, 300}, true, {"Prompt: area is too small!"}, kFull},
        DragCase{"OnePixelTooLow", {100, 100}, {1100, 369}, true,
                 {"Prompt: area is too small!"}, kFull},
        DragCase{"TooNarrowForTheScreen", {100, 100}, {579, 900}, true,
                 {"Prompt: area is too small!"}, kFull},
        DragCase{"JustLargeEnough", {100, 100}, {580, 370}, true, {"Message"},
                 QRect(QPoint(100, 100), QPoint(579, 369))},
        DragCase{"DownRight", {100, 50}, {1100, 650}, true, {"Message"}, kDrawn},
        DragCase{"UpLeft", {1100, 650}, {100, 50}, true, {"Message"}, kDrawn},
        DragCase{"UpRight", {100, 650}, {1100, 50}, true, {"Message"}, kDrawn},
        DragCase{"Cancelled", {100, 50}, {1100, 650}, false, {"Message"}, kFull}),
    [](const ::testing::TestParamInfo<DragCase> &info) { return info.param.name; });

TEST_F(CalibrateAreaTest, DrawnAreaMovesTheTargetsInside)
{
    open(areaModeConfig(1));
    start();
    drag({100, 50}, {1100, 650});
    // w 1000, h 600.
    EXPECT_EQ(area->target(0), QPoint(200, 110));
    // The opposite corner is 1100 - 100 = 1000 and 650 - 60 = 590.
    EXPECT_EQ(area->target(2), QPoint(1000, 590));
}

TEST_F(CalibrateAreaTest, CancelKeepsTheAreaDrawnBefore)
{
    open(areaModeConfig(1));
    start();
    drag({100, 50}, {1100, 650});
    // The first drag was confirmed with OK; the second is cancelled and must leave the first in
    // place.
    answerOk = false;
    drag({300, 300}, {1800, 1000});
    EXPECT_EQ(area->workingRect(), kDrawn);
    EXPECT_EQ(area->target(0), QPoint(200, 110));
}

// Escape on the question answers neither OK nor Cancel; an OK given to an
// earlier question must not make it save.
TEST_F(CalibrateAreaTest, EscapeOnTheQuestionKeepsTheAreaDrawnBefore)
{
    open(areaModeConfig(1));
    start();
    drag({100, 50}, {1100, 650});
    ASSERT_EQ(area->workingRect(), kDrawn);
    escapeMessage = true;
    drag({300, 300}, {1800, 1000});
    // The second drag still asks; Escape only leaves that question unanswered.
    EXPECT_EQ(dialogs, (std::vector<QString>{"Message", "Message"}));
    EXPECT_EQ(area->workingRect(), kDrawn);
    EXPECT_EQ(area->target(0), QPoint(200, 110));
}

TEST_F(CalibrateAreaTest, NormalModeIgnoresDrags)
{
    open();
    start();
    // Without area mode a press does not start a drag, so release raises no dialog.
    press({100, 50});
    EXPECT_FALSE(area->isDragging());
    moveTo({1100, 650});
    release({1100, 650});
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(area->workingRect(), kFull);
}

TEST_F(CalibrateAreaTest, DragRectangleIsPaintedWhileDragging)
{
    open(areaModeConfig(1));
    start();
    press({100, 100});
    moveTo({600, 500});
    ASSERT_TRUE(area->isDragging());
    QImage image = paint();
    EXPECT_EQ(pixel(image, 300, 300), kRed);
    EXPECT_EQ(pixel(image, 598, 498), kRed);
    // x 100 is the rectangle's left edge, drawn in the blue pen.
    EXPECT_EQ(pixel(image, 100, 300), kBlue) << "outlined with the frame's pen";
    EXPECT_EQ(pixel(image, 605, 300), untouched());

    // Dragging up and left paints the same rectangle from the other corner.
    press({600, 500});
    moveTo({100, 100});
    image = paint();
    EXPECT_EQ(pixel(image, 300, 300), kRed);
    EXPECT_EQ(pixel(image, 95, 300), untouched());
}

TEST_F(CalibrateAreaTest, ChangingTheModeResetsTheArea)
{
    open(areaModeConfig(1));
    start();
    drag({100, 50}, {1100, 650});
    simController().clearTransferLog();
    // Going back to normal mode restores the whole screen and the tenth-in targets at once; the
    // area-mode request follows after settle.
    modeBox()->setCurrentIndex(0);
    EXPECT_EQ(area->workingRect(), kFull);
    EXPECT_EQ(area->target(0), c0);
    settle();
    EXPECT_EQ(modesSent(simController(), kCmdAreaMode), std::vector<int>{0});
    EXPECT_EQ(area->findChild<QLabel *>("hintLabel")->text(), "");
}

// --- finish --------------------------------------------------------------

struct FinishCase {
    const char *name;
    int rotation;
    int areaMode;
    // The drag made before the finish, if any.
    std::optional<std::pair<QPoint, QPoint>> drawn;
    // The expected contents of the SetTouchArea sent at the finish.
    AreaSent sent;
};

class CalibrateFinish : public CalibrateAreaTest,
                        public ::testing::WithParamInterface<FinishCase> {};

TEST_P(CalibrateFinish, StoresTheAreaAndHandsTheScreenBack)
{
    const FinishCase &c = GetParam();
    open(areaModeConfig(c.areaMode), c.rotation);
    start();
    if (c.drawn)
        drag(c.drawn->first, c.drawn->second);
    // Cleared after the drag so that, at the finish, the last two requests are the area and then
    // touch reporting back on.
    simController().clearTransferLog();

    ASSERT_TRUE(runToFinish());
    const auto log = simController().setFeatureLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2][1], kCmdTouchArea);
    EXPECT_EQ(decodeArea(log[log.size() - 2]), c.sent);
    EXPECT_EQ(log.back()[1], kCmdTouchEnable);
    EXPECT_EQ(log.back()[2], 1) << "touch reporting restored";
    EXPECT_EQ(onController([] { return state().usbEnabled; }), 1);
    EXPECT_EQ(onController([] { return state().areaMode; }), c.areaMode);
    // The finish leaves the record's step and progress at 0.
    EXPECT_EQ(onController([] { return state().calStep; }), 0);
    EXPECT_EQ(onController([] { return state().calProgress; }), 0);
    EXPECT_EQ(simController().settings().areaMode, c.areaMode);

    EXPECT_FALSE(area->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());

    // A later paint neither draws a target nor finishes again.
    simController().clearTransferLog();
    const QImage image = paint();
    settle();
    EXPECT_EQ(simController().setFeatureCount(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(pixel(image, area->target(i).x(), area->target(i).y()), kBlack);
}

// At 90 degrees the screen goes as 1080 x 1920, x becomes y (50 to 650) and y is mirrored (1920 -
// 900 = 1020, 1920 - 100 = 1820); at 180 both axes are mirrored: 1920 - 900 = 1020, 1080 - 650 =
// 430.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrateFinish,
    ::testing::Values(
        FinishCase{"WholeScreen", 0, 0, std::nullopt, {0, 1920, 1080, 0, 1920, 0, 1080}},
        FinishCase{"DrawnArea", 0, 1, std::make_pair(QPoint(100, 50), QPoint(1100, 650)),
                   {1, 1920, 1080, 100, 1100, 50, 650}},
        // The drawn rectangle goes to the controller in its unrotated axes.
        FinishCase{"DrawnAreaAt90", 1, 1, std::make_pair(QPoint(100, 50), QPoint(900, 650)),
                   {1, 1080, 1920, 50, 650, 1020, 1820}},
        FinishCase{"DrawnAreaAt180", 2, 1, std::make_pair(QPoint(100, 50), QPoint(900, 650)),
                   {1, 1920, 1080, 1020, 1820, 430, 1030}}),
    [](const ::testing::TestParamInfo<FinishCase> &info) { return info.param.name; });

// --- leaving without finishing ------------------------------------------------

enum class Leave { Quit, Escape, Close };

struct LeaveCase {
    const char *name;
    // The way the window is left: its Quit button, the Escape key or close().
    Leave how;
    int touchEnabled;  // touch reporting before the calibration
};

class CalibrateLeave : public CalibrateAreaTest, public ::testing::WithParamInterface<LeaveCase> {};

// Every way out restores touch reporting, stops polling, sends the area the
// controller had before, and brings the main window back.
TEST_P(CalibrateLeave, RestoresTheControllerAndTheMainWindow)
{
    const LeaveCase &c = GetParam();
    SimConfig config = areaModeConfig(0);
    // Area values unlike the drawn rectangle, so the restored SetTouchArea can be told apart from
    // it.
    config.settings.touchEnable = c.touchEnabled;
    config.settings.areaLeft = 1000;
    config.settings.areaRight = 3000;
    config.settings.areaTop = 500;
    config.settings.areaBottom = 3500;
    open(config);
    // Read on the controller thread before the start; the leave must send exactly this back.
    const AreaSent before = onController([] {
        const ControllerState &s = state();
        return AreaSent{s.areaMode, s.screenWidth, s.screenHeight, s.areaLeft,
                        s.areaRight, s.areaTop, s.areaBottom};
    });
    start();
    // The simulator starts in normal mode, so area mode is switched on here to let the drag count.
    modeBox()->setCurrentIndex(1);
    drag({100, 50}, {1100, 650});
    ASSERT_EQ(area->workingRect(), kDrawn);
    poll();
    // Cleared so that only what the leave sends is compared.
    simController().clearTransferLog();

    switch (c.how) {
    case Leave::Quit:
        area->findChild<QPushButton *>("quitButton")->click();
        break;
    case Leave::Escape:
        QTest::keyClick(area.get(), Qt::Key_Escape);
        break;
    case Leave::Close:
        area->close();
        break;
    }
    settle();

    ASSERT_TRUE(lastAreaSent().has_value());
    EXPECT_EQ(*lastAreaSent(), before);
    const auto log = simController().setFeatureLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()[1], kCmdTouchEnable);
    // The last request gives back the touch reporting from before the calibration, 0 included.
    EXPECT_EQ(log.back()[2], c.touchEnabled);
    EXPECT_EQ(onController([] { return state().usbEnabled; }), c.touchEnabled);
    EXPECT_FALSE(timer()->isActive());
    EXPECT_FALSE(area->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());
}

// The QuitWithTouchOff case makes sure the restore sends 0 back instead of always switching
// reporting on.
INSTANTIATE_TEST_SUITE_P(Ways, CalibrateLeave,
                         ::testing::Values(LeaveCase{"Quit", Leave::Quit, 1},
                                           LeaveCase{"QuitWithTouchOff", Leave::Quit, 0},
                                           LeaveCase{"Escape", Leave::Escape, 1},
                                           LeaveCase{"CloseButton", Leave::Close, 1}),
                         [](const ::testing::TestParamInfo<LeaveCase> &info) {
                             return info.param.name;
                         });

// Another program switched touch reporting off after this program's last
// status read: the calibration gives back what the controller had at its
// start, read in the same hold of the lock, not the record's older value.
TEST_F(CalibrateAreaTest, TheEndGivesBackTheTouchReportingTheControllerHadAtTheStart)
{
    // Both endings are checked, each with a fresh open.
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "Quit" : "finished");
        open();
        ASSERT_EQ(onController([] { return state().usbEnabled; }), 1);
        // The record still says 1 while the controller itself now has touch reporting off.
        OtherProgram::setTouchReporting(false);
        start();
        if (quit) {
            area->calStop();
            settle();
        } else {
            ASSERT_TRUE(runToFinish());
        }
        // The controller ends up off, as it was when the calibration started.
        EXPECT_EQ(simController().settings().touchEnable, 0);
    }
}

// "Quit" before the start's result has reached the window: the restore runs
// after the start on the controller and puts back what the start saved.
TEST_F(CalibrateAreaTest, QuitBeforeTheStartHasArrivedRestoresWhatTheStartSaved)
{
    open(areaModeConfig(1));
    // No settle, so Quit is clicked while the start is still queued on the controller.
    area->calStart();
    area->findChild<QPushButton *>("quitButton")->click();
    EXPECT_FALSE(area->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());
    settle();
    std::vector<std::pair<int, int>> sent;
    for (const SimReport &r : simController().setFeatureLog())
        sent.emplace_back(r[1], r[1] == kCmdTouchEnable || r[1] == kCmdAreaMode ? r[2] : -1);
    // The start's four requests come first, then the area and touch reporting turned back on.
    const std::vector<std::pair<int, int>> expected{{kCmdCalibrationStatus, -1},
                                                    {kCmdTouchEnable, 0},
                                                    {kCmdAreaMode, 1},
                                                    {kCmdStartCalibration, -1},
                                                    {kCmdTouchArea, -1},
                                                    {kCmdTouchEnable, 1}};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(onController([] { return state().usbEnabled; }), 1);
    EXPECT_FALSE(timer()->isActive());
}

// Without a controller the full screen is not left blank: a line over it
// says why nothing comes, until a controller answers the polls; Quit still
// ends the calibration and hands the screen back.
TEST_F(CalibrateAreaTest, WithoutAControllerTheScreenSaysWhy)
{
    open();
    simController().unplug();
    // The record is marked disconnected as well, matching the unplugged simulator.
    onController([] { ControllerState::instance().connected = 0; });
    start();
    // Nothing is shown before the first poll has come back.
    EXPECT_EQ(area->absenceText(), "");
    poll();
    EXPECT_EQ(area->absenceText(), CalibrateArea::noControllerText());
    EXPECT_TRUE(area->isVisible());

    // Once the controller answers a poll again, the line goes away.
    simController().replug();
    poll();
    EXPECT_EQ(area->absenceText(), "");

    simController().unplug();
    onController([] { ControllerState::instance().connected = 0; });
    poll();
    EXPECT_EQ(area->absenceText(), CalibrateArea::noControllerText());
    // Quit still works without a controller: the window hides and the main window comes back.
    area->calStop();
    settle();
    EXPECT_FALSE(area->isVisible());
    EXPECT_TRUE(mainWindow.isVisible());
}

TEST_F(CalibrateAreaTest, WindowIsReusedForTheNextCalibration)
{
    open(areaModeConfig(1));
    start();
    drag({100, 50}, {1100, 650});
    // A stop without settle, then a new start on the same window object.
    area->calStop();
    start();
    // The new start puts back the whole screen in place of the area drawn before.
    EXPECT_EQ(area->workingRect(), kFull);
    EXPECT_TRUE(area->isVisible());
    EXPECT_FALSE(mainWindow.isVisible());
    ASSERT_TRUE(runToFinish());
    EXPECT_TRUE(mainWindow.isVisible());
}

} // namespace
