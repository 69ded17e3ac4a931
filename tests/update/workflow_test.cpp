#include "app/MainDialog.h"
#include "history/HistoryPlace.h"
#include "history/HistoryStore.h"
#include "dialogs/ModalRunner.h"
#include "transport/ControllerKind.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowDriver.h"
#include "tests/update/ServerEnvironment.h"
#include "update/ReplyScanner.h"
#include "update/ServerRequest.h"
#include "update/ServerSettings.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kAdvancedTab = 1;

const char *const kCommandControls[] = {"pushButtonRaw", "pushButtonGraph", "pushButtonCalib",
                                        "checkBoxEnableUSB", "comboBox", "comboBoxLayout",
                                        "textFoilSize", "pushButtonSizeSet", "settingsButton"};

struct ShownBox {
    std::string title;
    std::string text;
    int buttons = 0;
    bool hasParent = false;
    std::string buttonTextMeanwhile; // pBUpdate while the box is up
    bool pollingMeanwhile = false;
};

class WorkflowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workDir_.isValid());
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(workDir_.path());
        resetReplyScanner();
        testServer().clearReceived();
        testServer().setStalling(false);
        testServer().setStatus(200);
        testServer().setReply("VERSION", R"({"ver":"1.6"})");
        testServer().setReply("FIRMWARE",
                              "{\"data\":\"" + imageText(imageWithTrailer(patternBytes(7000)))
                                  + "\"}");
        setModalHook([this](QDialog &dialog) {
            ShownBox shown;
            shown.title = dialog.windowTitle().toStdString();
            shown.hasParent = dialog.parent() != nullptr;
            if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
                shown.text = box->text().toStdString();
                shown.buttons = int(box->standardButtons());
            }
            shown.buttonTextMeanwhile = button()->text().toStdString();
            shown.pollingMeanwhile = window_->statusPollTimer()->isActive();
            boxes.push_back(shown);
            dialog.accept();
        });
    }
    void TearDown() override
    {
        window_.reset();
        setModalHook({});
        QDir::setCurrent(previousDir_);
    }

    MainDialog &open(const SimConfig &config = SimConfig{})
    {
        resetWorld(config);
        window_ = std::make_unique<MainDialog>();
        window_->statusPollTimer()->stop();
        awaitController();
        return *window_;
    }
    QPushButton *button() const { return control<QPushButton>("pBUpdate"); }
    template <typename T> T *control(const char *name) const
    {
        return window_->findChild<T *>(QString::fromLatin1(name));
    }
    // Lets a worker finish and its queued done() reach the window.
    static void settle(WorkerThread *thread)
    {
        for (int i = 0; i < 3; ++i) {
            thread->join();
            QCoreApplication::processEvents();
        }
    }
    // One status poll, finished with its result shown.
    void poll() { pollWindow(*window_); }
    // The status poll with the Advanced tab showing: this starts the check.
    void checkOnAdvancedTab()
    {
        control<QTabWidget>("tabWidget")->setCurrentIndex(kAdvancedTab);
        poll();
        settle(window_->firmwareCheckThread());
    }

    std::unique_ptr<MainDialog> window_;
    std::vector<ShownBox> boxes;
    ServerSettingsScope scope_{std::map<std::string, std::string>{
        {"FW_SERVER_HOST", testServer().host()}, {"FW_SERVER_CA_FILE", testServer().caFile()}}};

private:
    QTemporaryDir workDir_;
    QString previousDir_;
};

struct CheckCase {
    const char *name;
    const char *versionReply; // nullptr: the server cannot be reached
    const char *buttonText;
    bool enabled;
};

class CheckOutcomeTest : public WorkflowTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckOutcomeTest, ShowsTheVerdictOnTheButton)
{
    std::unique_ptr<ServerSettingsScope> unreachable;
    if (GetParam().versionReply)
        testServer().setReply("VERSION", GetParam().versionReply);
    else
        unreachable = std::make_unique<ServerSettingsScope>(
            std::map<std::string, std::string>{{"FW_SERVER_HOST", "127.0.0.1:1"}});
    open(); // the simulated controller runs 1.5
    checkOnAdvancedTab();
    EXPECT_EQ(button()->text().toStdString(), GetParam().buttonText);
    EXPECT_EQ(button()->isEnabled(), GetParam().enabled);
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, CheckOutcomeTest,
    ::testing::Values(CheckCase{"Newer", R"({"ver":"1.6"})", "Download Firmware", true},
                      CheckCase{"Lower", R"({"ver":"1.4"})", "Download Firmware", true},
                      CheckCase{"Equal", R"({"ver":"1.5"})", "Firmware Up To Date", false},
                      CheckCase{"MajorZero", R"({"ver":"0.9"})", "Network Error", false},
                      CheckCase{"Unreachable", nullptr, "Network Error", false}),
    [](const auto &info) { return std::string(info.param.name); });

// Also holds when an earlier test of this program started the controller
// thread from a worker: its results still reach the window.
TEST_F(WorkflowTest, DownloadProgramsTheControllerAndTheNewVersionShowsAfterReplug)
{
    MainDialog &w = open();
    checkOnAdvancedTab();
    ASSERT_EQ(button()->text(), "Download Firmware");
    control<QTextEdit>("textFoilSize")->setEnabled(false);

    button()->click();
    // At once: the button, the poll and every command control are held.
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_FALSE(w.statusPollTimer()->isActive());
    for (const char *name : kCommandControls)
        EXPECT_FALSE(control<QWidget>(name)->isEnabled()) << name;

    settle(w.firmwareUpdateThread());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(button()->text(), "Update successfully");
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_TRUE(w.statusPollTimer()->isActive());
    EXPECT_EQ(w.statusPollTimer()->interval(), 1000);
    const auto &lines = capturedDiagLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "copy tmp bin OK\n"), lines.end());
    // Controls come back as they were before.
    for (const char *name : kCommandControls) {
        if (std::string(name) != "textFoilSize" && std::string(name) != "comboBoxLayout") {
            EXPECT_TRUE(control<QWidget>(name)->isEnabled()) << name;
        }
    }
    EXPECT_FALSE(control<QTextEdit>("textFoilSize")->isEnabled());

    // The controller restarts: the poll sees it gone, then back with 1.6.
    w.statusPollTimer()->stop();
    poll();
    EXPECT_EQ(ControllerState::instance().updateStatus, StatusIdle);
    EXPECT_EQ(button()->text(), "");
    simController().advanceClock(3000);
    poll();
    EXPECT_EQ(control<QLabel>("labelFirmwareVersion")->text(), "1.6");
    // And the next connection checks again: the server's 1.6 is now current.
    poll();
    settle(w.firmwareCheckThread());
    EXPECT_EQ(button()->text(), "Firmware Up To Date");
}

struct EndCase {
    const char *name;
    int status;
    int detail;
    const char *boxText; // nullptr: no box
    const char *buttonText;
};

class UpdateEndTest : public WorkflowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UpdateEndTest, TellsTheOutcome)
{
    MainDialog &w = open();
    button()->setText("Download Firmware");
    w.firmwareUpdateThread()->setOutcome(
        {GetParam().status, GetParam().detail, w.shownController().firmwareName});
    w.UpdateFWEnd();
    if (GetParam().boxText) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, GetParam().boxText);
        EXPECT_EQ(boxes[0].title, "Warning");
        EXPECT_EQ(boxes[0].buttons, int(QMessageBox::Ok));
        EXPECT_FALSE(boxes[0].hasParent);
        // The button changes once the box is closed; the poll runs meanwhile.
        EXPECT_EQ(boxes[0].buttonTextMeanwhile, "Download Firmware");
        EXPECT_TRUE(boxes[0].pollingMeanwhile);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(button()->text().toStdString(), GetParam().buttonText);
    EXPECT_FALSE(button()->isEnabled());

    // The station history has the outcome, appended on the controller thread.
    ASSERT_TRUE(ControllerThread::instance().waitIdle());
    std::vector<HistoryEntry> entries;
    std::string error;
    ASSERT_TRUE(HistoryStore(historyPath()).read(entries, "", error)) << error;
    ASSERT_FALSE(entries.empty());
    const HistoryEntry &last = entries.back();
    EXPECT_EQ(last.action, "update");
    EXPECT_EQ(last.status, GetParam().status);
    EXPECT_EQ(last.detail, GetParam().detail);
    EXPECT_EQ(last.product, w.shownController().firmwareName);
    EXPECT_EQ(last.outcome, GetParam().status == StatusUpdated ? "updated" : "failed");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UpdateEndTest,
    ::testing::Values(
        EndCase{"Network", StatusNetworkError, 11, "Firmware download failed - network error. 11",
                "Error"},
        EndCase{"Usb", StatusUsbError, 3, "USB communication error. 3", "Error"},
        EndCase{"Size", StatusSizeError, 1,
                "Firmware download failed - firmware data format error. 1", "Error"},
        EndCase{"Kind", StatusKindError, 4,
                "Firmware download failed - firmware data format error. 4", "Error"},
        EndCase{"Product", StatusProductError, 0, "Product error . KVMR1", "Error"},
        EndCase{"Updated", StatusUpdated, 0, nullptr, "Update successfully"},
        EndCase{"Other", StatusChecking, 7, "Firmware download failed - unkown error. ",
                "Unkown error"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WorkflowTest, FailedUpdatesReportThroughTheWorker)
{
    // The controller is pulled before the button is pressed, before any
    // poll noticed: the restart request goes nowhere and no loader appears.
    MainDialog &w = open();
    checkOnAdvancedTab();
    simController().unplug();
    button()->click();
    settle(w.firmwareUpdateThread());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "USB communication error. 3");
    EXPECT_EQ(button()->text(), "Error");

    // A command already found it gone: no mode to program.
    boxes.clear();
    MainDialog &third = open();
    checkOnAdvancedTab();
    simController().unplug();
    ControllerState::instance().kind = KindNone;
    button()->click();
    settle(third.firmwareUpdateThread());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Firmware download failed - firmware data format error. 4");

    // An image whose trailer does not match.
    boxes.clear();
    auto bytes = imageWithTrailer(patternBytes(7000));
    bytes[10] ^= 0xFF;
    testServer().setReply("FIRMWARE", "{\"data\":\"" + imageText(bytes) + "\"}");
    MainDialog &again = open();
    checkOnAdvancedTab();
    button()->click();
    settle(again.firmwareUpdateThread());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Firmware download failed - network error. 11");
    EXPECT_EQ(button()->text(), "Error");
}

TEST_F(WorkflowTest, CheckOfALostConnectionIsRunAgainForTheNewOne)
{
    MainDialog &w = open();
    UpdateCheckThread *check = w.firmwareCheckThread();
    testServer().setStalling(true);
    control<QTabWidget>("tabWidget")->setCurrentIndex(kAdvancedTab);
    poll();
    for (int i = 0; i < 200 && testServer().received().empty(); ++i)
        QThread::msleep(20);
    // Gone and back while the server keeps the old check waiting; the new
    // connection's request for a check finds the thread still busy.
    check->connectionLost();
    ControllerState::instance().updateStatus = StatusChecking;
    testServer().setStalling(false);
    testServer().setReply("VERSION", R"({"ver":"1.5"})");
    settle(check);
    settle(check);
    EXPECT_EQ(testServer().received().size(), 2u);
    EXPECT_EQ(button()->text(), "Firmware Up To Date");
}

// The window closed while it programs: the programming runs to its end and
// its entry reaches the history all the same.
TEST_F(WorkflowTest, AnUpdateFinishedAfterItsWindowClosedIsInTheHistory)
{
    auto entries = [] {
        std::vector<HistoryEntry> read;
        std::string error;
        HistoryStore(historyPath()).read(read, "", error);
        return read;
    };
    open();
    checkOnAdvancedTab();
    ASSERT_EQ(button()->text(), "Download Firmware");
    const std::size_t before = entries().size();
    const std::size_t linesBefore = capturedDiagLines().size();
    button()->click();
    // Closed once the programming has begun: an update still queued is
    // dropped with its window, and so leaves nothing to record.
    for (int i = 0; i < 500 && simController().mode() == SimMode::Application; ++i)
        QThread::msleep(10);
    ASSERT_NE(simController().mode(), SimMode::Application);
    window_.reset();
    ASSERT_TRUE(ControllerThread::instance().waitIdle());
    const auto &lines = capturedDiagLines();
    ASSERT_NE(std::find(lines.begin() + std::ptrdiff_t(linesBefore), lines.end(), "copy tmp bin OK\n"),
              lines.end());
    const std::vector<HistoryEntry> after = entries();
    ASSERT_EQ(after.size(), before + 1) << "the programmed controller left no history entry";
    EXPECT_EQ(after.back().action, "update");
    EXPECT_EQ(after.back().outcome, "updated");
    EXPECT_EQ(after.back().firmwareAfter, "1.6");
}

// Closing the window while the server keeps a version check waiting: the
// check ends with the window and its thread object goes with it. Left to
// delete itself later, it never would (the event loop is over by then) and
// its transfer would run on into the program's teardown.
TEST_F(WorkflowTest, ClosingTheWindowEndsAStalledCheck)
{
    struct PatientServerClient {
        StallLimits before = stallLimits();
        PatientServerClient()
        {
            // The server is not given up on before any wait of the window's
            // could end.
            StallLimits patient = before;
            patient.lowSpeedSeconds = 60;
            setStallLimits(patient);
        }
        ~PatientServerClient() { setStallLimits(before); }
    } patience;
    MainDialog &w = open();
    QPointer<UpdateCheckThread> check(w.firmwareCheckThread());
    testServer().setStalling(true);
    control<QTabWidget>("tabWidget")->setCurrentIndex(kAdvancedTab);
    poll();
    for (int i = 0; i < 200 && testServer().received().empty(); ++i)
        QThread::msleep(20);
    ASSERT_FALSE(testServer().received().empty());
    ASSERT_TRUE(check->isRunning());

    window_.reset();
    EXPECT_TRUE(check.isNull()) << "the check's thread outlived its window";
    // Nothing of the check runs any more: the server exchange is free.
    std::unique_lock<std::mutex> exchange(serverExchangeMutex(), std::try_to_lock);
    EXPECT_TRUE(exchange.owns_lock());
    testServer().setStalling(false);
}

} // namespace
