// What either program's window shows of the controller: at start, on each
// poll, when the controller goes and comes back, and on each page.
#include "tests/support/WindowTest.h"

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

bool redrawnOnConnectionChange(MainPage page)
{
    const std::vector<MainPage> &pages = expected().pagesOnConnectionChange;
    return std::find(pages.begin(), pages.end(), page) != pages.end();
}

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

// A connection change redraws the pages the program names; the others keep
// what they showed until they are shown again.
TEST_F(WindowTest, LossAndReturnRedrawThePagesTheProgramRedraws)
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
    const bool status = redrawnOnConnectionChange(MainPage::Status);
    EXPECT_TRUE(showsImage("labelGraph", status ? ":/USB/USB_INACTIVE" : ":/USB/USB_ACTIVE"));
    EXPECT_EQ(text("labelFPS"), status ? "N/A" : "0 FPS");
    // The filter box is redrawn from what the window knew, which keeps the
    // filter.
    EXPECT_EQ(filter->currentIndex(), redrawnOnConnectionChange(MainPage::Advanced) ? 1 : 0);
    EXPECT_EQ(text("labelUart"),
              redrawnOnConnectionChange(MainPage::Custom) ? expected().uartNone : "NORVALE");
    if (redrawnOnConnectionChange(MainPage::About)) {
        expectTexts(expected().aboutValuesGone);
        EXPECT_EQ(text("labelControllerVersion"), expected().controllerVersionGone);
    } else {
        expectTexts(expected().aboutConnected);
    }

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
    // The filter box follows the controller on a new connection, sending
    // the filter once.
    EXPECT_EQ(filter->currentIndex(), 1);
    const auto writes = sent(kCmdWriteSettings);
    ASSERT_EQ(writes.size(), 1u);
    expectSettingsWrite(writes[0], 2);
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

TEST_F(WindowTest, PagesChangeOnlyOnTabChangesAndRateOnlyOnTheSettingsTab)
{
    openWindow();
    showPage(MainPage::About);
    EXPECT_EQ(text("labelTouchPoints"), "10");

    // The controller changes while the About tab is shown.
    simController().updateConfig([](SimConfig &c) {
        c.touchPoints = 5;
        c.fps = 90;
    });
    tick();
    EXPECT_EQ(record().touchPoints, 5);
    EXPECT_EQ(text("labelTouchPoints"), "10");
    EXPECT_EQ(text("labelFPS"), "0 FPS");

    showPage(MainPage::Status);
    EXPECT_EQ(text("labelFPS"), "90 FPS");
    showPage(MainPage::About);
    EXPECT_EQ(text("labelTouchPoints"), "5");
}

// Which page a tab change redraws: the controller changes behind the
// window's back, the window learns of it at its next poll (which redraws no
// page), then one page is shown.
struct PageCase {
    const char *name;
    MainPage page;
    bool enableBoxChecked;
    int filterItem;
    const char *touchPoints;
    const char *uart;
};

void PrintTo(const PageCase &c, std::ostream *out) { *out << c.name; }

class PageRefresh : public WindowTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageRefresh, ShowingAPageRedrawsThatPageOnly)
{
    const PageCase &c = GetParam();
    openWindow();
    // Start from a page other than the one under test (and not Advanced,
    // where the poll would start a version check); the Custom page is drawn
    // once so that a later redraw shows.
    const MainPage from = c.page == MainPage::About ? MainPage::Status : MainPage::About;
    showPage(MainPage::Custom);
    showPage(from);

    simController().updateConfig([](SimConfig &s) {
        s.touchPoints = 7;
        s.uartMode = 2;
    });
    // As another program would change the controller's settings.
    onControllerThread([](ControllerState &s) {
        s.usbEnabled = 0;
        SetTouchEnable();
        s.filter = 2;
        WriteSettings();
    });
    poll();
    showPage(c.page);

    EXPECT_EQ(widget<QCheckBox>("checkBoxEnableUSB")->isChecked(), c.enableBoxChecked);
    EXPECT_EQ(widget<QComboBox>("comboBox")->currentIndex(), c.filterItem);
    EXPECT_EQ(text("labelTouchPoints"), c.touchPoints);
    EXPECT_EQ(text("labelUart"), c.uart);
}

INSTANTIATE_TEST_SUITE_P(
    MainDialog, PageRefresh,
    ::testing::Values(PageCase{"Settings", MainPage::Status, false, 0, "10", "NORVALE"},
                      PageCase{"Advanced", MainPage::Advanced, true, 1, "10", "NORVALE"},
                      PageCase{"About", MainPage::About, true, 0, "7", "NORVALE"},
                      PageCase{"Custom", MainPage::Custom, true, 0, "10", "QZ"}),
    CaseName());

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
