// A desk of three screens side by side (a laptop, the touch monitor under
// test and a small one), as Qt's offscreen platform describes them from
// several_screens.json, with frames around windows as a window manager
// draws them: the calibration runs on the main window's screen and stores
// the area against that screen, the views open on it and keep their frame
// on it.
#include "dialogs/Message.h"
#include "dialogs/ModalRunner.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/views/ViewTestSupport.h"
#include "views/CalibrateArea.h"
#include "views/DisplayRotation.h"
#include "views/Graph.h"
#include "views/RawGraph.h"
#include "views/ScreenSize.h"
#include "views/ViewFit.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// Before main() builds the application: the platform reads its screens
// when it starts.
const bool kSeveralScreens = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SEVERAL_SCREENS_CONFIG);
    return true;
}();

constexpr std::uint8_t kCmdTouchArea = 0x03;

QScreen *screenNamed(const char *name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String(name))
            return screen;
    }
    return nullptr;
}

// What a SetTouchArea request carries: mode, screen size, edges.
struct AreaSent {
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

TEST(SeveralScreens, TheDeskHasItsScreens)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 3) << "the offscreen platform ignored its screens";
    EXPECT_EQ(QGuiApplication::primaryScreen()->name().toStdString(), "laptop");
    EXPECT_EQ(screenNamed("touch monitor")->geometry(), QRect(1920, 0, 1280, 800));
}

struct CalibrationCase {
    const char *name;
    const char *screen;  // where the main window is
    std::optional<std::pair<QPoint, QPoint>> drawn;
    AreaSent sent;
};

void PrintTo(const CalibrationCase &c, std::ostream *os) { *os << c.name; }

class CalibrationScreen : public ::testing::TestWithParam<CalibrationCase> {
protected:
    void TearDown() override { setModalHook({}); }
};

// The user moves the main window to the foil's screen and calibrates there:
// the full-screen window covers that screen, and the controller gets an
// area scaled to it, not to the desk.
TEST_P(CalibrationScreen, RunsOnTheMainWindowsScreenAndStoresItsSize)
{
    const CalibrationCase &c = GetParam();
    QScreen *screen = screenNamed(c.screen);
    ASSERT_NE(screen, nullptr);
    ScriptedCalibration calibration;
    SimConfig config;
    config.settings.areaMode = c.drawn ? 1 : 0;
    calibration.install(config);
    resetWorld(config);
    ASSERT_EQ(onController([] { return ReadStatus(); }), 1);
    // The save question after a drag is answered OK.
    setModalHook([](QDialog &dialog) {
        if (auto *question = qobject_cast<Message *>(&dialog))
            question->okButton()->click();
        else
            dialog.reject();
    });

    QWidget mainWindow;
    mainWindow.resize(309, 246);
    mainWindow.move(screen->geometry().topLeft() + QPoint(300, 200));
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    ASSERT_EQ(mainWindow.screen(), screen);

    CalibrateArea area(&mainWindow);
    area.calStart();
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(area.screen(), screen);
    EXPECT_EQ(area.geometry(), screen->geometry());
    EXPECT_EQ(area.workingRect(), QRect(QPoint(0, 0), screen->size()));

    if (c.drawn) {
        auto mouse = [&area](QEvent::Type type, QPoint at, Qt::MouseButton button,
                             Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), QPointF(at), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&area, &event);
        };
        mouse(QEvent::MouseButtonPress, c.drawn->first, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, c.drawn->second, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, c.drawn->second, Qt::LeftButton, Qt::NoButton);
    }
    simController().clearTransferLog();
    calibration.report(4, 0);
    for (int n = 0; n < 200 && area.isVisible(); ++n) {
        area.rePaint();
        settle();
        QCoreApplication::processEvents();
    }
    settle();

    const auto sent = requestsWith(simController(), kCmdTouchArea);
    ASSERT_FALSE(sent.empty()) << "the calibration did not finish";
    const SimReport &r = sent.back();
    auto be = [&r](int i) { return r[i] * 256 + r[i + 1]; };
    EXPECT_EQ((AreaSent{r[2], be(3), be(5), be(7), be(9), be(11), be(13)}), c.sent);
    EXPECT_EQ(onController([] { return state().screenWidth; }), c.sent.width);
    EXPECT_FALSE(area.isVisible());
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(mainWindow.screen(), screen) << "the main window came back elsewhere";
}

INSTANTIATE_TEST_SUITE_P(
    Desk, CalibrationScreen,
    ::testing::Values(
        CalibrationCase{"primary_whole", "laptop", std::nullopt, {0, 1920, 1080, 0, 1920, 0, 1080}},
        CalibrationCase{"second_whole", "touch monitor", std::nullopt, {0, 1280, 800, 0, 1280, 0, 800}},
        CalibrationCase{"second_drawn", "touch monitor",
                        std::make_pair(QPoint(100, 50), QPoint(1100, 650)),
                        {1, 1280, 800, 100, 1100, 50, 650}}),
    [](const ::testing::TestParamInfo<CalibrationCase> &info) { return std::string(info.param.name); });

struct ViewCase {
    const char *name;
    const char *screen;
    bool raw;  // RawGraph, else Graph
};

void PrintTo(const ViewCase &c, std::ostream *os) { *os << c.name; }

class ViewScreen : public ::testing::TestWithParam<ViewCase> {};

// A view opens on the screen of the window whose button opened it, and its
// frame, title bar included, stays on that screen however small it is.
TEST_P(ViewScreen, OpensOnTheOpenersScreenWithItsFrameOnIt)
{
    const ViewCase &c = GetParam();
    QScreen *screen = screenNamed(c.screen);
    ASSERT_NE(screen, nullptr);
    resetWorld(SimConfig{});
    QWidget opener;
    opener.resize(309, 246);
    opener.move(screen->geometry().topLeft() + QPoint(100, 100));
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    const QMargins frame = viewfit::expectedFrame();
    ASSERT_GT(frame.top(), 0) << "the platform draws no frames: nothing to count";

    std::unique_ptr<QDialog> view;
    if (c.raw)
        view = std::make_unique<RawGraph>();
    else
        view = std::make_unique<Graph>();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(view->screen(), screen);
    const QRect onScreen = screen->availableGeometry();
    EXPECT_TRUE(onScreen.contains(view->frameGeometry()))
        << "frame " << view->frameGeometry().x() << "," << view->frameGeometry().y() << " "
        << view->frameGeometry().width() << "x" << view->frameGeometry().height() << " on "
        << onScreen.width() << "x" << onScreen.height() << " at " << onScreen.x();
    // Where the screen has room, the view keeps its full size.
    if (onScreen.height() >= viewfit::kFullSize.height() + frame.top() + frame.bottom())
        EXPECT_EQ(view->size(), viewfit::kFullSize);
}

INSTANTIATE_TEST_SUITE_P(
    Desk, ViewScreen,
    ::testing::Values(ViewCase{"raw_on_primary", "laptop", true},
                      ViewCase{"raw_on_second", "touch monitor", true},
                      ViewCase{"raw_on_small", "small", true},
                      ViewCase{"graph_on_small", "small", false}),
    [](const ::testing::TestParamInfo<ViewCase> &info) { return std::string(info.param.name); });

} // namespace
