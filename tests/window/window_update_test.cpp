// Either program's window and the firmware server: the version check it
// starts, the update it runs, and how it tells their ends.
#include "tests/support/WindowTest.h"

#include "app/UpdateOutcome.h"
#include "transport/ControllerKind.h"
#include "link/ControllerState.h"
#include "link/Wait.h"
#include "sim/SimBackend.h"
#include "update/ServerSettings.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct EndCase {
    const char *name;
    std::int32_t status;
    std::int32_t detail;
    const char *boxText;  // nullptr: no box
    const char *buttonText;
};

void PrintTo(const EndCase &c, std::ostream *out) { *out << c.name; }

class UpdateEnd : public WindowTest, public ::testing::WithParamInterface<EndCase> {};

// Every way an update can end, as both windows tell it. A real end reaches
// this through the window in UpdateHoldsEveryCommandControlAndThePollUntilItEnds.
TEST_P(UpdateEnd, TellsTheOutcome)
{
    const EndCase &c = GetParam();
    openWindow();
    auto *button = widget<QPushButton>("pBUpdate");
    button->setText("Download Firmware");
    showUpdateOutcome(*button, UpdateOutcome{c.status, c.detail, "KVBR1"});
    if (c.boxText) {
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].text, c.boxText);
        EXPECT_EQ(dialogs[0].title, "Warning");
        EXPECT_EQ(dialogs[0].buttons, int(QMessageBox::Ok));
        EXPECT_FALSE(dialogs[0].hasParent);
        // The button changes once the box is closed.
        EXPECT_EQ(dialogs[0].updateButtonText, "Download Firmware");
    } else {
        EXPECT_TRUE(dialogs.empty());
    }
    EXPECT_EQ(button->text().toStdString(), c.buttonText);
    EXPECT_FALSE(button->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    MainDialog, UpdateEnd,
    ::testing::Values(
        EndCase{"Network", StatusNetworkError, 11, "Firmware download failed - network error. 11",
                "Error"},
        EndCase{"Usb", StatusUsbError, 3, "USB communication error. 3", "Error"},
        EndCase{"Size", StatusSizeError, 1,
                "Firmware download failed - firmware data format error. 1", "Error"},
        EndCase{"Kind", StatusKindError, 4,
                "Firmware download failed - firmware data format error. 4", "Error"},
        EndCase{"Product", StatusProductError, 0, "Product error . KVBR1", "Error"},
        EndCase{"Updated", StatusUpdated, 0, nullptr, "Update successfully"},
        EndCase{"Other", StatusChecking, 7, "Firmware download failed - unkown error. ",
                "Unkown error"}),
    CaseName());

TEST_F(WindowTest, UpdateHoldsEveryCommandControlAndThePollUntilItEnds)
{
    MainDialog &w = openWindow();
    offerUpdate();
    w.statusPollTimer()->start();
    std::vector<CommandControl> controls = {{"pushButtonRaw", true},
                                            {"pushButtonGraph", true},
                                            {"pushButtonCalib", true},
                                            {"checkBoxEnableUSB", true},
                                            {"comboBox", true}};
    controls.insert(controls.end(), expected().commandControls.begin(),
                    expected().commandControls.end());
    for (const CommandControl &c : controls)
        ASSERT_EQ(widget<QWidget>(c.name)->isEnabled(), c.enabledWhenIdle) << c.name;

    // Gone before any poll noticed, and a command already found no mode:
    // the update has nothing to program.
    simController().unplug();
    onControllerThread([](ControllerState &s) { s.kind = KindNone; });
    click("pBUpdate");
    auto *button = widget<QPushButton>("pBUpdate");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(w.statusPollTimer()->isActive());
    for (const CommandControl &c : controls)
        EXPECT_FALSE(widget<QWidget>(c.name)->isEnabled()) << c.name;

    settle(w.firmwareUpdateThread());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "Firmware download failed - firmware data format error. 4");
    EXPECT_FALSE(dialogs[0].hasParent);
    EXPECT_TRUE(dialogs[0].polling) << "the poll runs again while the box is up";
    EXPECT_EQ(button->text(), "Error");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(w.statusPollTimer()->isActive());
    EXPECT_EQ(w.statusPollTimer()->interval(), 1000);
    // Each control is back as it was before.
    for (const CommandControl &c : controls)
        EXPECT_EQ(widget<QWidget>(c.name)->isEnabled(), c.enabledWhenIdle) << c.name;
}

TEST_F(WindowTest, ClosingDuringAFirmwareUpdateWaitsForTheProgrammingToEnd)
{
    // The programming's waits block on a gate the test opens only after it
    // has asked for the window's destruction.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
    std::atomic<int> waitsFinished{0};
    setWaitFunction([&](int ms) {
        entered = true;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return open; });
        simController().advanceClock(ms);
        ++waitsFinished;
    });

    MainDialog &w = openWindow();
    QPointer<UpdateThread> update(w.firmwareUpdateThread());
    update->start();
    while (!entered && update->isRunning())
        std::this_thread::yield();
    ASSERT_TRUE(entered) << "the programming sequence never waited";

    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    });
    // Destroying a running QThread would abort the program; the window must
    // wait instead.
    window.reset();
    EXPECT_TRUE(update.isNull());
    EXPECT_GE(waitsFinished.load(), 1);
    opener.join();
    // The gate lives on this stack: nothing may touch it once the test ends.
    awaitController();
    setWaitFunction([](int ms) { simController().advanceClock(ms); });
}

TEST_F(WindowTest, OneCheckPerConnectionWhileAdvancedIsShown)
{
    openWindow();
    countCheckStarts();

    pollAndSettleCheck();
    EXPECT_EQ(checkStarts, 0) << "no check while the Settings page is shown";
    showPage(MainPage::About);
    pollAndSettleCheck();
    EXPECT_EQ(checkStarts, 0) << "no check while the About page is shown";

    showPage(MainPage::Advanced);
    pollAndSettleCheck();
    EXPECT_EQ(checkStarts, 1);
    // The refused server: the verdict reaches the button.
    EXPECT_EQ(text("pBUpdate"), "Network Error");
    pollAndSettleCheck();
    showPage(MainPage::Custom);
    showPage(MainPage::Advanced);
    pollAndSettleCheck();
    EXPECT_EQ(checkStarts, 1);

    simController().unplug();
    pollAndSettleCheck();
    EXPECT_EQ(text("pBUpdate"), "");
    pollAndSettleCheck();
    simController().replug();
    pollAndSettleCheck(); // the poll that finds it only redraws
    EXPECT_EQ(checkStarts, 1);
    pollAndSettleCheck();
    EXPECT_EQ(checkStarts, 2);
    pollAndSettleCheck();
    EXPECT_EQ(checkStarts, 2);
}

// A fresh install has no server: the button says so, its tooltip names the
// key to set, and nothing goes to any server (the request itself refuses an
// empty host: see the server request tests).
TEST_F(WindowTest, WithoutAServerTheButtonSaysSo)
{
    setServerSettingsLookup([](const std::string &) { return std::string(); });
    openWindow();
    showPage(MainPage::Advanced);
    pollAndSettleCheck();
    EXPECT_EQ(text("pBUpdate"), "No Firmware Server");
    auto *button = widget<QPushButton>("pBUpdate");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("FW_SERVER_HOST")));
    // It is not asked again on every poll, and a reconnection says the same.
    pollAndSettleCheck();
    simController().unplug();
    pollAndSettleCheck();
    simController().replug();
    pollAndSettleCheck();
    pollAndSettleCheck();
    EXPECT_EQ(text("pBUpdate"), "No Firmware Server");
}

TEST_F(WindowTest, NoCheckWithoutAController)
{
    openWindow(noController());
    countCheckStarts();
    showPage(MainPage::Advanced);
    pollAndSettleCheck();
    pollAndSettleCheck();
    EXPECT_EQ(checkStarts, 0);
    EXPECT_EQ(text("pBUpdate"), "");
    EXPECT_FALSE(widget<QPushButton>("pBUpdate")->isEnabled());
}

TEST_F(WindowTest, ACheckOutlivingItsConnectionIsNotTakenForTheNextOne)
{
    // A server that accepts the connection and never answers keeps the
    // check busy until the stall limit ends it.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    setServerSettingsLookup([host](const std::string &key) -> std::string {
        return key == "FW_SERVER_HOST" ? host : std::string();
    });
    const StallLimits previous = stallLimits();
    StallLimits quick = previous;
    quick.connectTimeoutSeconds = 1;
    quick.lowSpeedSeconds = 1;
    setStallLimits(quick);

    openWindow();
    UpdateCheckThread *check = window->firmwareCheckThread();
    countCheckStarts();
    showPage(MainPage::Advanced);
    poll();
    ASSERT_TRUE(check->isRunning());
    // Let the check get under way, as a second between polls does: it has
    // reached the server once the silent socket sees a connection.
    pollfd waiting{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);

    simController().unplug();
    poll();
    simController().replug();
    poll();
    // The old check is still waiting: no new one can start yet, and the
    // window must not believe one did.
    poll();

    ASSERT_TRUE(check->join(QDeadlineTimer(30000)));
    EXPECT_EQ(checkStarts, 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(check->isRunning()) << "the old check's end was taken for a request of the new one";
    EXPECT_EQ(text("pBUpdate"), "") << "the old connection's verdict reached the new one";
    pollAndSettleCheck();
    EXPECT_EQ(checkStarts, 2);
    EXPECT_EQ(text("pBUpdate"), "Network Error");
    ASSERT_TRUE(check->join(QDeadlineTimer(30000)));
    setStallLimits(previous);
    ::close(silent);
}

} // namespace
