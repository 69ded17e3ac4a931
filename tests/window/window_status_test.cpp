// What either program's window shows of the controller: at start, on each
// poll, when the controller goes and comes back, and on each page.
#include "tests/support/WindowTest.h"
#include "tests/window/OtherProgram.h"

#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "sim/SimBackend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>

namespace {

TEST_F(WindowTest, ConstructionWithAControllerShowsItAndZeroFpsUntilTheFirstTick)
{
    openWindow();
    EXPECT_TRUE(record().connected);
    EXPECT_TRUE(workFileExists("VeC.log"));
    EXPECT_EQ(text("label_ID"), testControllerId());
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_ACTIVE"));
    // The status reply's rate is known, but the first second shows 0.
    EXPECT_EQ(record().fps, 120);
    EXPECT_EQ(text("labelFPS"), "0 FPS");
    EXPECT_TRUE(widget<QCheckBox>("checkBoxEnableUSB")->isChecked());
    EXPECT_FALSE(widget<QPushButton>("pBUpdate")->isEnabled());

    tick();
    EXPECT_EQ(text("labelFPS"), "120 FPS");
    showPage(MainPage::About);
    expectTexts(expected().aboutConnected);
}

TEST_F(WindowTest, ThePollRunsEverySecondFromTheStart)
{
    MainDialog &w = openWindow(PollTimer::Running);
    QTimer *timer = w.statusPollTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->parent(), &w);
}

TEST_F(WindowTest, EachTickReadsTheStatusThenShowsThatTicksRate)
{
    openWindow();
    EXPECT_EQ(text("labelFPS"), "0 FPS");
    simController().updateConfig([](SimConfig &c) { c.fps = 75; });
    simController().clearTransferLog();
    // The rate shown must be the one this tick's status read brought, not
    // the previous one.
    tick();
    EXPECT_EQ(sent(kCmdReadStatus).size(), 1u);
    EXPECT_EQ(text("labelFPS"), "75 FPS");

    simController().unplug();
    tick();
    EXPECT_EQ(text("labelFPS"), "N/A");
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_INACTIVE"));
}

TEST_F(WindowTest, ConstructionWithoutAControllerLeavesAnOldLogAndShowsNothing)
{
    writeWorkFile("VeC.log", "from an earlier run\n");
    openWindow(noController());
    QFile log(workPath("VeC.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("from an earlier run\n"));
    EXPECT_FALSE(record().connected);
    EXPECT_EQ(text("label_ID"), expected().idNeverSeen);
    EXPECT_EQ(text("labelFPS"), "N/A");
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_INACTIVE"));
    expectTexts(expected().aboutValuesGone);
}

TEST_F(WindowTest, ConstructionWithoutAControllerWritesNoLog)
{
    openWindow(noController());
    EXPECT_FALSE(workFileExists("VeC.log"));
}

TEST_F(WindowTest, AControllerThatAppearsLaterIsShownButWritesNoLog)
{
    openWindow(noController());
    simController().replug();
    poll();
    EXPECT_TRUE(record().connected);
    EXPECT_EQ(text("label_ID"), testControllerId());
    EXPECT_FALSE(workFileExists("VeC.log"));
}

// A connection change, like every status, redraws every page.
TEST_F(WindowTest, LossAndReturnRedrawEveryPage)
{
    SimConfig config = knownController();
    config.settings.filter = 2;
    openWindow(config);
    auto *update = widget<QPushButton>("pBUpdate");
    auto *filter = widget<QComboBox>("comboBox");
    showPage(MainPage::Custom);
    EXPECT_EQ(text("labelUart"), "NORVALE");
    offerUpdate();

    simController().unplug();
    poll();
    EXPECT_FALSE(record().connected);
    EXPECT_EQ(record().touchPoints, 0);
    EXPECT_EQ(record().fwMajor, 0);
    EXPECT_EQ(record().txChannels, 0);
    EXPECT_EQ(record().rxChannels, 0);
    EXPECT_EQ(record().fps, 0);
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(update->text(), "");
    EXPECT_EQ(text("label_ID"), "");
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_INACTIVE"));
    EXPECT_EQ(text("labelFPS"), "N/A");
    // The filter box is redrawn from what the window knew, which keeps the
    // filter.
    EXPECT_EQ(filter->currentIndex(), 1);
    EXPECT_EQ(text("labelUart"), expected().uartNone);
    expectTexts(expected().aboutValuesGone);
    EXPECT_EQ(text("labelControllerVersion"), expected().controllerVersionGone);

    // Still gone: nothing changes, the ID stays empty.
    poll();
    EXPECT_EQ(text("label_ID"), "");

    // Chosen while nothing is attached: the controller keeps its own.
    choose("comboBox", 0);
    simController().replug();
    simController().clearTransferLog();
    poll();
    EXPECT_TRUE(record().connected);
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_ACTIVE"));
    EXPECT_EQ(text("label_ID"), testControllerId());
    EXPECT_EQ(text("labelFPS"), "120 FPS");
    expectTexts(expected().aboutConnected);
    EXPECT_EQ(text("labelUart"), "NORVALE");
    // The filter box follows the controller on a new connection; the
    // controller's own filter is not sent back.
    EXPECT_EQ(filter->currentIndex(), 1);
    EXPECT_TRUE(sent(kCmdWriteSettings).empty());
    EXPECT_EQ(widget<QTabWidget>("tabWidget")->currentIndex(), tabIndexOf(MainPage::Custom));
}

TEST_F(WindowTest, AnUnansweredIdLeavesTheIdTextButNotTheConnection)
{
    // ReadStatus is one set and one get, ReadId the next set and get.
    // At start-up (no log, so no frame reads come between): the label keeps
    // the form's text.
    ASSERT_TRUE(QDir(workPath("")).mkdir("VeC.log"));
    SimConfig config = knownController();
    config.failTransfer = 4;
    openWindow(config);
    EXPECT_TRUE(record().connected);
    EXPECT_EQ(text("label_ID"), expected().idNeverSeen);
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_ACTIVE"));

    // After a loss: the ID read at the next connection fails, and the label
    // stays empty rather than showing what an earlier reply left behind.
    simController().updateConfig([](SimConfig &c) { c.failTransfer = 0; });
    poll();
    ASSERT_EQ(text("label_ID"), expected().idNeverSeen);
    simController().unplug();
    poll();
    simController().replug();
    poll();
    ASSERT_EQ(text("label_ID"), testControllerId());
    simController().unplug();
    poll();
    ASSERT_EQ(text("label_ID"), "");
    simController().replug();
    const int failing = transfersSoFar() + 4;
    simController().updateConfig([failing](SimConfig &c) { c.failTransfer = failing; });
    poll();
    EXPECT_TRUE(record().connected);
    EXPECT_EQ(text("label_ID"), "");
    expectTexts(expected().aboutConnected);
    // The failed transfer dropped the link; the next poll finds it again
    // without taking that for a new connection.
    poll();
    EXPECT_TRUE(record().connected);
    EXPECT_EQ(text("label_ID"), "");
}

TEST_F(WindowTest, AControllerLostBeforeTheFirstPollIsShownAsGone)
{
    // The first status read finds the product; the construction's own poll
    // right after it does not.
    SimConfig config = knownController();
    auto statusReads = std::make_shared<std::atomic<int>>(0);
    config.replyOverride = [statusReads](std::uint8_t command, int fetchIndex, SimReport &reply) {
        if (command == kCmdReadStatus && fetchIndex == 0 && ++*statusReads >= 2)
            reply[3] = reply[4] = 0;
    };
    openWindow(config);
    EXPECT_EQ(*statusReads, 2);
    EXPECT_FALSE(record().connected);
    EXPECT_TRUE(showsImage("labelGraph", ":/USB/USB_INACTIVE"));
    EXPECT_EQ(text("label_ID"), "");
    EXPECT_NE(window->firmwareCheckThread(), nullptr);
    EXPECT_NE(window->firmwareUpdateThread(), nullptr);
}

class UartText : public WindowTest, public ::testing::WithParamInterface<UartCase> {};

TEST_P(UartText, FollowsFirmwareAndMode)
{
    const UartCase &c = GetParam();
    SimConfig config = knownController();
    config.startUnplugged = !c.attached;
    config.fwMajor = c.major;
    config.fwMinor = c.minor;
    config.uartMode = c.uartMode;
    openWindow(config);
    showPage(MainPage::Custom);
    EXPECT_EQ(text("labelUart"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(MainDialog, UartText, ::testing::ValuesIn(expected().uartCases),
                         CaseName());

TEST_F(WindowTest, FirmwareTenthMinorIsShownWithoutLeadingZero)
{
    SimConfig config = knownController();
    config.fwMinor = 10;
    openWindow(config);
    showPage(MainPage::About);
    EXPECT_EQ(text("labelFirmwareVersion"), "1.10");
}

// Whichever tab is shown, every page shows what the newest status brought:
// a value another program changed is on screen after the next poll, and
// redrawing it sends nothing.
TEST_F(WindowTest, EveryStatusRedrawsEveryPageAndSendsNothingBack)
{
    openWindow();
    showPage(MainPage::Custom);
    showPage(MainPage::About);
    simController().updateConfig([](SimConfig &c) {
        c.touchPoints = 7;
        c.uartMode = 2;
    });
    OtherProgram::setTouchReporting(false);
    OtherProgram::writeSettings([](SimSettings &s) { s.filter = 2; });
    simController().clearTransferLog();

    tick();
    EXPECT_EQ(text("labelTouchPoints"), "7");
    EXPECT_EQ(text("labelUart"), "QZ");
    EXPECT_FALSE(widget<QCheckBox>("checkBoxEnableUSB")->isChecked());
    EXPECT_EQ(widget<QComboBox>("comboBox")->currentIndex(), 1);
    EXPECT_TRUE(sent(kCmdWriteSettings).empty());
    EXPECT_TRUE(sent(kCmdTouchEnable).empty());
    EXPECT_EQ(simController().settings().filter, 2);
}

TEST_F(WindowTest, RefreshingTheEnableBoxSendsNothing)
{
    SimConfig config = knownController();
    config.settings.touchEnable = 0;
    openWindow(config);
    EXPECT_FALSE(widget<QCheckBox>("checkBoxEnableUSB")->isChecked());
    simController().clearTransferLog();
    showPage(MainPage::Advanced);
    showPage(MainPage::Status);
    EXPECT_TRUE(sent(kCmdTouchEnable).empty());
}

} // namespace
