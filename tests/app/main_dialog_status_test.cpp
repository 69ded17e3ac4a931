/*
 * Drives the main dialog's status handling against the simulated controller and checks the results
 * in the ControllerState singleton, the widget texts and the simulator's transfer log. A poll tick
 * is detectDriverStatus() followed by reSetFPS(). Tests call these directly or fire the one-second
 * timer's timeout. The scenarios cover construction with and without a controller and the VeC.log
 * file, redraws after unplug and replug, and failed transfers placed by count. They also cover the
 * UART text by firmware and mode, which tab shows what, the settings write when the Advanced tab
 * opens and the count of firmware checks per connection. A check is also left stalled on a silent
 * local server to show its verdict never reaches a later connection.
 */
#include "tests/app/AppTestSupport.h"

#include "link/ControllerState.h"
#include "update/ServerSettings.h"
#include "update/UpdateCheckThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A configuration whose controller starts detached.
SimConfig unplugged()
{
    SimConfig c;
    c.startUnplugged = true;
    return c;
}

// Qt emits no change when the index is already current, so going back to the same tab takes a
// switch away first.
void showTab(QTabWidget *tabs, int index) { tabs->setCurrentIndex(index); }

// The four About values that show "N/A" whenever no controller is known.
const char *kAboutValues[] = {"label_product_name", "labelTouchPoints", "labelFirmwareVersion",
                              "labelLayout"};

TEST_F(AppTest, ConstructionWithAControllerShowsItAndZeroFpsUntilTheFirstTick)
{
    MainDialog &w = openWindow();
    EXPECT_TRUE(ControllerState::instance().connected);
    // A controller present at construction gets a fresh VeC.log in the work directory.
    EXPECT_TRUE(QFile::exists(workPath("VeC.log")));
    EXPECT_EQ(text("label_ID"), "12345678");
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_ACTIVE"));
    // The status reply's rate is known, but the first second shows 0.
    EXPECT_EQ(ControllerState::instance().fps, 120);
    EXPECT_EQ(text("labelFPS"), "0 FPS");
    EXPECT_TRUE(widget<QCheckBox>("checkBoxEnableUSB")->isChecked());
    EXPECT_FALSE(widget<QPushButton>("pBUpdate")->isEnabled());

    // One tick: poll, then the rate.
    w.detectDriverStatus();
    // reSetFPS shows the rate that detectDriverStatus just stored, so the label goes from 0 to 120
    // only after both steps.
    w.reSetFPS();
    EXPECT_EQ(text("labelFPS"), "120 FPS");
}

TEST_F(AppTest, EachTickOfTheOneSecondPollReadsTheStatusThenShowsThatTicksRate)
{
    {
        // A directly constructed dialog, used only to inspect its timer and destroyed at the end
        // of the block.
        MainDialog fresh;
        QTimer *poll = fresh.statusPollTimer();
        ASSERT_NE(poll, nullptr);
        EXPECT_TRUE(poll->isActive());
        EXPECT_EQ(poll->interval(), 1000);
        EXPECT_FALSE(poll->isSingleShot());
        // Owned by the dialog, so it stops and is deleted along with it.
        EXPECT_EQ(poll->parent(), &fresh);
    }

    MainDialog &w = openWindow();
    EXPECT_EQ(text("labelFPS"), "0 FPS");
    simController().updateConfig([](SimConfig &c) { c.fps = 75; });
    simController().clearTransferLog();
    // A tick as the timer delivers it: the rate shown must be the one this
    // tick's status read brought, not the previous one.
    QMetaObject::invokeMethod(w.statusPollTimer(), "timeout");
    // Exactly one transfer with that command since the log was cleared, so a tick reads the status
    // once.
    EXPECT_EQ(sent(0x50).size(), 1u);
    EXPECT_EQ(text("labelFPS"), "75 FPS");

    simController().unplug();
    QMetaObject::invokeMethod(w.statusPollTimer(), "timeout");
    // Once unplugged, a tick shows "N/A" rather than a stale rate.
    EXPECT_EQ(text("labelFPS"), "N/A");
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_INACTIVE"));
}

TEST_F(AppTest, ConstructionWithoutAControllerLeavesAnOldLogAndShowsNothing)
{
    {
        QFile old(workPath("VeC.log"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("from an earlier run\n");
    }
    startWorld(unplugged());
    openWindow();
    QFile log(workPath("VeC.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The old log keeps its exact bytes: without a controller the file is neither truncated nor
    // appended to.
    EXPECT_EQ(log.readAll(), QByteArray("from an earlier run\n"));
    EXPECT_FALSE(ControllerState::instance().connected);
    EXPECT_EQ(text("label_ID"), "N/A");
    EXPECT_EQ(text("labelFPS"), "N/A");
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_INACTIVE"));
    for (const char *name : kAboutValues)
        EXPECT_EQ(text(name), "N/A") << name;
}

TEST_F(AppTest, ConstructionWithoutAControllerWritesNoLog)
{
    startWorld(unplugged());
    openWindow();
    EXPECT_FALSE(QFile::exists(workPath("VeC.log")));
}

TEST_F(AppTest, UnplugAndReplugRedrawEveryPage)
{
    MainDialog &w = openWindow();
    auto *tabs = widget<QTabWidget>("tabWidget");
    auto *update = widget<QPushButton>("pBUpdate");
    // As if a check had offered a download.
    update->setText("Download Firmware");
    update->setEnabled(true);

    simController().unplug();
    w.detectDriverStatus();
    const ControllerState &state = ControllerState::instance();
    EXPECT_FALSE(state.connected);
    // Every controller figure returns to zero, and the update status returns to idle.
    EXPECT_EQ(state.touchPoints, 0);
    EXPECT_EQ(state.fwMajor, 0);
    EXPECT_EQ(state.txChannels, 0);
    EXPECT_EQ(state.rxChannels, 0);
    EXPECT_EQ(state.fps, 0);
    EXPECT_EQ(state.updateStatus, StatusIdle);
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_INACTIVE"));
    EXPECT_EQ(text("labelFPS"), "N/A");
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(update->text(), "");
    // After a loss the ID is empty, unlike the "N/A" of a start without a controller.
    EXPECT_EQ(text("label_ID"), "");
    EXPECT_EQ(text("labelUart"), "Disabled");
    EXPECT_EQ(text("textFoilSize"), "");
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentIndex(), -1);
    for (const char *name : kAboutValues)
        EXPECT_EQ(text(name), "N/A") << name;
    // The controller version is not among the values reset on loss and stays "1.8".
    EXPECT_EQ(text("labelControllerVersion"), "1.8");

    // Still gone: nothing changes, the ID stays empty.
    w.detectDriverStatus();
    EXPECT_EQ(text("label_ID"), "");

    simController().replug();
    w.detectDriverStatus();
    EXPECT_TRUE(state.connected);
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_ACTIVE"));
    EXPECT_EQ(text("label_ID"), "12345678");
    EXPECT_EQ(text("labelFPS"), "120 FPS");
    EXPECT_EQ(text("label_product_name"), "KVMR1");
    EXPECT_EQ(text("labelTouchPoints"), "10");
    EXPECT_EQ(text("labelFirmwareVersion"), "1.5");
    EXPECT_EQ(text("labelLayout"), "RX:48 TX:24");
    EXPECT_EQ(text("labelUart"), "NORVALE");
    EXPECT_EQ(text("textFoilSize"), "100");
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentIndex(), 0);
    // Reconnecting redraws the pages but leaves the current tab as it was.
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// The simulator's failTransfer counts every set- and get-feature since the
// reset, so the fault is placed by the calls made so far: ReadStatus is one
// set and one get, ReadId the next set and get.
int transfersSoFar() { return simController().setFeatureCount() + simController().getFeatureCount(); }

TEST_F(AppTest, AnUnansweredIdLeavesTheIdTextButNotTheConnection)
{
    // At start-up (no log, so no frame reads come between): "N/A" stays.
    ASSERT_TRUE(QDir(workPath("")).mkdir("VeC.log"));
    SimConfig config;
    // Going by the counting described above: 1 and 2 are the status set and get, 3 is the ID set
    // and 4 the ID get, which fails.
    config.failTransfer = 4;
    startWorld(config);
    MainDialog &w = openWindow();
    EXPECT_TRUE(ControllerState::instance().connected);
    EXPECT_EQ(text("label_ID"), "N/A");
    EXPECT_TRUE(showsImage(widget<QLabel>("labelGraph"), ":/USB/USB_ACTIVE"));

    // After a loss: the ID read at the next connection fails, and the label
    // stays empty rather than showing what an earlier reply left behind.
    simController().updateConfig([](SimConfig &c) { c.failTransfer = 0; });
    w.detectDriverStatus();
    ASSERT_EQ(text("label_ID"), "N/A");
    simController().unplug();
    w.detectDriverStatus();
    simController().replug();
    w.detectDriverStatus();
    ASSERT_EQ(text("label_ID"), "12345678");
    simController().unplug();
    w.detectDriverStatus();
    ASSERT_EQ(text("label_ID"), "");
    simController().replug();
    // Puts the fault on the fourth transfer of the coming poll, the ID's get. With 20 transfers so
    // far it falls on transfer 24.
    const int failing = transfersSoFar() + 4;
    simController().updateConfig([failing](SimConfig &c) { c.failTransfer = failing; });
    w.detectDriverStatus();
    EXPECT_TRUE(ControllerState::instance().connected);
    EXPECT_EQ(text("label_ID"), "");
    // The layout text is shown, so the rest of the reconnection completed despite the failed ID.
    EXPECT_EQ(text("labelLayout"), "RX:48 TX:24");
    // The failed transfer dropped the link; the next poll finds it again
    // without taking that for a new connection.
    w.detectDriverStatus();
    EXPECT_TRUE(ControllerState::instance().connected);
    EXPECT_EQ(text("label_ID"), "");
}

TEST_F(AppTest, AControllerThatAppearsLaterIsShownButWritesNoLog)
{
    startWorld(unplugged());
    MainDialog &w = openWindow();
    simController().replug();
    w.detectDriverStatus();
    EXPECT_TRUE(ControllerState::instance().connected);
    EXPECT_EQ(text("label_ID"), "12345678");
    // The log is written only for a controller present at construction, not for one found later.
    EXPECT_FALSE(QFile::exists(workPath("VeC.log")));
}

// One row per UART check: whether a controller is attached, its firmware version, its UART mode
// and the text expected on the Custom tab.
struct UartCase {
    bool attached;
    int major;
    int minor;
    int uartMode;
    const char *expected;
};

class UartText : public AppTest, public ::testing::WithParamInterface<UartCase> {};

TEST_P(UartText, FollowsFirmwareAndMode)
{
    const UartCase &c = GetParam();
    SimConfig config;
    config.startUnplugged = !c.attached;
    config.fwMajor = c.major;
    config.fwMinor = c.minor;
    config.uartMode = c.uartMode;
    startWorld(config);
    openWindow();
    showTab(widget<QTabWidget>("tabWidget"), 2);
    EXPECT_EQ(text("labelUart").toStdString(), c.expected);
}

// With mode 1, firmware 1.4 and 0.9 give "Disabled" while 1.5 gives a name. Modes 0 and 5 give
// "Disabled", and so does no controller at all.
INSTANTIATE_TEST_SUITE_P(MainDialog, UartText,
                         ::testing::Values(UartCase{true, 1, 4, 1, "Disabled"},
                                           UartCase{true, 1, 5, 1, "NORVALE"},
                                           UartCase{true, 1, 10, 2, "QZ"},
                                           UartCase{true, 2, 0, 3, "TQM"},
                                           UartCase{true, 1, 6, 4, "HLN"},
                                           UartCase{true, 0, 9, 1, "Disabled"},
                                           UartCase{true, 1, 5, 0, "Disabled"},
                                           UartCase{true, 1, 5, 5, "Disabled"},
                                           UartCase{false, 1, 5, 1, "Disabled"}));

TEST_F(AppTest, FirmwareTenthMinorIsShownWithoutLeadingZero)
{
    SimConfig config;
    config.fwMinor = 10;
    startWorld(config);
    openWindow();
    showTab(widget<QTabWidget>("tabWidget"), 3);
    // Minor 10 is printed as the number 10: "1.10", not "1.1" or "1.010".
    EXPECT_EQ(text("labelFirmwareVersion"), "1.10");
}

TEST_F(AppTest, PagesChangeOnlyOnTabChangesAndRateOnlyOnTheSettingsTab)
{
    MainDialog &w = openWindow();
    auto *tabs = widget<QTabWidget>("tabWidget");
    showTab(tabs, 3);
    EXPECT_EQ(text("labelTouchPoints"), "10");

    // The controller changes while the About tab is shown.
    simController().updateConfig([](SimConfig &c) {
        c.touchPoints = 5;
        c.fps = 90;
    });
    w.detectDriverStatus();
    w.reSetFPS();
    EXPECT_EQ(ControllerState::instance().touchPoints, 5);
    // The state already holds 5, but the About page redraws only when its tab is shown again.
    EXPECT_EQ(text("labelTouchPoints"), "10");
    // The Settings tab is not current, so reSetFPS leaves the rate label at 0.
    EXPECT_EQ(text("labelFPS"), "0 FPS");

    showTab(tabs, 0);
    EXPECT_EQ(text("labelFPS"), "90 FPS");
    showTab(tabs, 3);
    EXPECT_EQ(text("labelTouchPoints"), "5");
}

TEST_F(AppTest, ShowingAdvancedTakesTheControllersFilterAndSendsItOnce)
{
    SimConfig config;
    config.settings.filter = 2;
    config.settings.layout = 'S';
    config.settings.foilSize = 260;
    startWorld(config);
    openWindow();
    EXPECT_EQ(widget<QComboBox>("comboBox")->currentIndex(), 0);
    simController().clearTransferLog();

    showTab(widget<QTabWidget>("tabWidget"), 1);
    // Filter 2 on the controller selects index 1, and layout 'S' selects index 1, "Side".
    EXPECT_EQ(widget<QComboBox>("comboBox")->currentIndex(), 1);
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentIndex(), 1);
    EXPECT_EQ(text("textFoilSize"), "260");
    const auto writes = sent(kCmdWriteSettings);
    ASSERT_EQ(writes.size(), 1u);
    // Compared from offset 2 onward. 0x01, 0x04 is the foil size 260, high byte first.
    const std::uint8_t expected[] = {2, 'S', 0x01, 0x04, 1, 10, 20, 30, 40};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(writes[0][2 + i], expected[i]) << "byte " << 2 + i;

    // Same selection again: nothing more is sent.
    showTab(widget<QTabWidget>("tabWidget"), 0);
    showTab(widget<QTabWidget>("tabWidget"), 1);
    EXPECT_EQ(sent(kCmdWriteSettings).size(), 1u);
}

TEST_F(AppTest, RefreshingTheEnableBoxSendsNothing)
{
    SimConfig config;
    config.settings.touchEnable = 0;
    startWorld(config);
    openWindow();
    // The box is refreshed from the controller; setting it that way must not count as a user
    // change that sends a write.
    EXPECT_FALSE(widget<QCheckBox>("checkBoxEnableUSB")->isChecked());
    simController().clearTransferLog();
    showTab(widget<QTabWidget>("tabWidget"), 1);
    showTab(widget<QTabWidget>("tabWidget"), 0);
    EXPECT_TRUE(sent(kCmdTouchEnable).empty());
}

class UpdateCheckCount : public AppTest {
protected:
    // Runs one poll and lets a started check finish and report.
    void pollAndSettle(MainDialog &w)
    {
        w.detectDriverStatus();
        UpdateCheckThread *check = w.firmwareCheckThread();
        // wait() also returns at once for a thread that never started, so this works whether or
        // not the poll began a check.
        ASSERT_TRUE(check->wait(20000));
        // Delivers the check's queued reports to the window before the test reads the status.
        QCoreApplication::processEvents();
    }
};

TEST_F(UpdateCheckCount, OneCheckPerConnectionWhileAdvancedIsShown)
{
    MainDialog &w = openWindow();
    // Atomic because started is emitted in the check's own thread, where the direct connection
    // runs the lambda.
    std::atomic<int> starts{0};
    QObject::connect(w.firmwareCheckThread(), &QThread::started, w.firmwareCheckThread(),
                     [&starts] { ++starts; }, Qt::DirectConnection);
    auto *tabs = widget<QTabWidget>("tabWidget");

    pollAndSettle(w);
    // The Settings tab is current, so the poll starts no check.
    EXPECT_EQ(starts, 0) << "no check while the Settings tab is shown";

    showTab(tabs, 1);
    pollAndSettle(w);
    EXPECT_EQ(starts, 1);
    EXPECT_NE(ControllerState::instance().updateStatus, StatusIdle);
    pollAndSettle(w);
    showTab(tabs, 2);
    showTab(tabs, 1);
    pollAndSettle(w);
    // Further polls and a tab round trip within the same connection start no second check.
    EXPECT_EQ(starts, 1);

    simController().unplug();
    pollAndSettle(w);
    // Losing the controller returns the update status to idle.
    EXPECT_EQ(ControllerState::instance().updateStatus, StatusIdle);
    pollAndSettle(w);
    simController().replug();
    pollAndSettle(w);  // the poll that finds it only redraws
    EXPECT_EQ(starts, 1);
    pollAndSettle(w);
    // A new connection gets its own check, started on the poll after the one that found it.
    EXPECT_EQ(starts, 2);
    pollAndSettle(w);
    EXPECT_EQ(starts, 2);
}

TEST_F(UpdateCheckCount, NoCheckWithoutAController)
{
    startWorld(unplugged());
    MainDialog &w = openWindow();
    std::atomic<int> starts{0};
    QObject::connect(w.firmwareCheckThread(), &QThread::started, w.firmwareCheckThread(),
                     [&starts] { ++starts; }, Qt::DirectConnection);
    showTab(widget<QTabWidget>("tabWidget"), 1);
    pollAndSettle(w);
    pollAndSettle(w);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(ControllerState::instance().updateStatus, StatusIdle);
}

TEST_F(UpdateCheckCount, ACheckOutlivingItsConnectionIsNotTakenForTheNextOne)
{
    // A server that accepts the connection and never answers keeps the
    // check busy until the stall limit ends it.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free port, which getsockname then reads back.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening alone lets the system complete the connection; nothing ever accepts or answers it.
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Only the host key is answered, pointing the check at the silent server; every other key gets
    // an empty string.
    setServerSettingsLookup([host](const std::string &key) -> std::string {
        return key == "FW_SERVER_HOST" ? host : std::string();
    });
    const StallLimits previous = stallLimits();
    StallLimits quick = previous;
    quick.connectTimeoutSeconds = 1;
    quick.lowSpeedSeconds = 1;
    // One-second limits let the stalled check end within the wait below. The old limits are
    // restored at the end.
    setStallLimits(quick);

    MainDialog &w = openWindow();
    UpdateCheckThread *check = w.firmwareCheckThread();
    std::atomic<int> starts{0};
    QObject::connect(check, &QThread::started, check, [&starts] { ++starts; },
                     Qt::DirectConnection);
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    w.detectDriverStatus();
    ASSERT_TRUE(check->isRunning());
    // Let the check get under way, as a second between polls does: it has
    // reached the server once the silent socket sees a connection.
    pollfd waiting{silent, POLLIN, 0};
    // POLLIN on a listening socket means a connection is pending, so the check has reached the
    // server.
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);

    simController().unplug();
    w.detectDriverStatus();
    simController().replug();
    w.detectDriverStatus();
    // The old check is still waiting: no new one can start yet, and the
    // window must not believe one did.
    w.detectDriverStatus();
    // The old check still runs, so none could start for the new connection, and the status must
    // stay idle.
    EXPECT_EQ(ControllerState::instance().updateStatus, StatusIdle);

    ASSERT_TRUE(check->wait(30000));
    // Still one start: the second connection has not yet had its own check.
    EXPECT_EQ(starts, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(ControllerState::instance().updateStatus, StatusIdle)
        << "the old connection's verdict reached the new one";
    pollAndSettle(w);
    // With the old check finished, the next poll starts one for the current connection.
    EXPECT_EQ(starts, 2);
    EXPECT_NE(ControllerState::instance().updateStatus, StatusIdle);
    // Waited for so that the thread has ended before the limits are restored and the socket
    // closed.
    ASSERT_TRUE(check->wait(30000));
    setStallLimits(previous);
    ::close(silent);
}

}  // namespace
