// The main window and the controller it shares: with other programs (the
// window never waits for one that holds the controller, and says so), and
// with the program's own end (what the user asked for is sent before the
// program ends, even from behind a busy controller thread).
#include "tests/support/WindowTest.h"

#include "app/ProgramEntry.h"
#include "config/ParamDialog.h"
#include "dialogs/ModalRunner.h"
#include "sharing/ControllerLock.h"
#include "transport/ControllerLockName.h"
#include "sharing/ControllerThread.h"
#include "sim/SimBackend.h"
#include "views/CalibrateArea.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

constexpr std::uint8_t kCmdTestMode = 0x3F;
constexpr std::uint8_t kCmdSetThreshold = 0x04;
constexpr std::uint8_t kCmdTouchArea = 0x03;

// ---- the program's end ---------------------------------------------------------

struct EndCase {
    const char *name;
    // Before the controller thread is held: puts the window where the action
    // starts.
    std::function<void(class WritesAtTheEnd &)> prepare;
    // With the controller thread busy: the action, without waiting for it.
    std::function<void(class WritesAtTheEnd &)> act;
    std::uint8_t command;
    int payload; // byte 2 of the request, -1 any
};

class WritesAtTheEnd : public WindowTest, public ::testing::WithParamInterface<EndCase> {
public:
    using WindowTest::widget;
    using WindowTest::window;
    void advanced() { showPage(MainPage::Advanced); }
};

TEST_P(WritesAtTheEnd, ACommandAskedBehindABusyThreadReachesTheController)
{
    const EndCase &c = GetParam();
    openWindow();
    if (c.prepare)
        c.prepare(*this);
    // Slow enough that the commands are still on their way when the window
    // is gone, unless the end waits for them.
    simController().updateConfig([](SimConfig &config) { config.latencyUs = 20000; });
    simController().clearTransferLog();

    std::promise<void> gate;
    std::atomic<bool> busy{false};
    ControllerThread::instance().post(nullptr, [&busy, opened = gate.get_future().share()] {
        busy = true;
        opened.wait();
    });
    while (!busy)
        std::this_thread::yield();
    c.act(*this);
    window.reset();
    gate.set_value();

    EXPECT_EQ(finishControllerWork(), 0);
    std::vector<SimReport> requests = sent(c.command);
    ASSERT_FALSE(requests.empty()) << "the command never reached the controller";
    if (c.payload >= 0) {
        EXPECT_EQ(requests.back()[2], c.payload);
    }
    simController().updateConfig([](SimConfig &config) { config.latencyUs = 0; });
}

INSTANTIATE_TEST_SUITE_P(
    MainDialog, WritesAtTheEnd,
    ::testing::Values(
        EndCase{"Enabled", {},
                [](WritesAtTheEnd &t) { t.widget<QCheckBox>("checkBoxEnableUSB")->click(); },
                kCmdTouchEnable, 0},
        EndCase{"Filter", [](WritesAtTheEnd &t) { t.advanced(); },
                [](WritesAtTheEnd &t) { t.widget<QComboBox>("comboBox")->setCurrentIndex(1); },
                kCmdWriteSettings, 2},
        EndCase{"Threshold", {},
                [](WritesAtTheEnd &) {
                    Graph graph;
                    graph.addThreshold();
                },
                kCmdSetThreshold, -1},
        EndCase{"FoilSizeSave",
                [](WritesAtTheEnd &t) {
                    t.advanced();
                    t.widget<QAbstractButton>("pushButtonSizeSet")->click();
                    t.widget<QTextEdit>("textFoilSize")->setPlainText(QStringLiteral("120"));
                },
                [](WritesAtTheEnd &t) { t.widget<QAbstractButton>("pushButtonSizeSet")->click(); },
                kCmdWriteSettings, -1},
        EndCase{"CalibrationQuitRestore", {},
                [](WritesAtTheEnd &t) {
                    t.window->calibrationWindow()->calStart();
                    t.window->calibrationWindow()->calStop();
                },
                kCmdTouchArea, -1},
        EndCase{"TestTpSwitchBack", {},
                [](WritesAtTheEnd &) {
                    RawGraph view;
                    view.testBrokenLine();
                    view.reject();
                },
                kCmdTestMode, 2}),
    CaseName());

// ---- another program holds the controller --------------------------------------

// This test program's own simulated controller, with its lock taken for
// real by "another program" that never lets go by itself.
class HeldController : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SimConfig config = knownController();
        // A lock file of its own per test: the previous test's was removed,
        // and the controller thread may still hold that one open.
        static int runs = 0;
        config.id = testControllerId(1 + runs++ % 49);
        startWorld(config);
        ControllerLock::setControllerPrivate(false);
        lock_ = std::make_unique<ControllerLock>(systemLockFile("sim-" + config.id));
        ASSERT_EQ(lock_->tryTake(), ControllerLock::Outcome::Taken);
        // Should anything wait for the holder, the test fails instead of
        // hanging: the holder gives up after a while and says so.
        watchdog_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!done_.wait_for(lock, std::chrono::seconds(20), [this] { return finished_; })) {
                forcedToLetGo_ = true;
                lock_->release();
            }
        });
    }
    // The other program ends its command.
    void letGo()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lock_->release();
    }

    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
            lock_->release();
        }
        done_.notify_all();
        watchdog_.join();
        EXPECT_FALSE(forcedToLetGo_) << "something waited for the program holding the controller";
        ControllerLock::setControllerPrivate(true);
        EXPECT_TRUE(ControllerThread::instance().waitIdle());
        WindowTest::TearDown();
        std::remove(systemLockFile("sim-" + simController().config().id).c_str());
    }

private:
    std::unique_ptr<ControllerLock> lock_;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool forcedToLetGo_ = false;
};

TEST_F(HeldController, TheWindowComesUpAnswersAndSaysTheControllerIsBusy)
{
    window = std::make_unique<MainDialog>();
    window->statusPollTimer()->stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ControllerThread::instance().waitingForOtherProgram()
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ControllerThread::instance().waitingForOtherProgram());
    window->showControllerAvailability();
    EXPECT_EQ(text("labelFPS"), "Busy");
    EXPECT_NE(widget<QLabel>("labelFPS")->toolTip().indexOf(QStringLiteral("Another program")), -1);
    // The USB picture keeps its colour; a screen reader hears why nothing comes.
    EXPECT_EQ(widget<QLabel>("labelGraph")->accessibleDescription(),
              "Busy: another program is using the controller");

    // Each of these posts its commands and returns.
    widget<QCheckBox>("checkBoxEnableUSB")->click();
    window->newRaw();
    window->newGraph();
    widget<QAbstractButton>("settingsButton")->click();
    window->calibrationWindow()->calStart();
    window->calibrationWindow()->calStop();
    window->detectDriverStatus();
    window.reset();
}

// Started while another program holds the controller, with the Advanced
// page chosen while it says "Busy": once the controller is free, the first
// status shows on that page too, and Save without a change sends nothing.
TEST_F(HeldController, TheAdvancedPageShowsTheControllerOnceItIsFree)
{
    window = std::make_unique<MainDialog>();
    window->statusPollTimer()->stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ControllerThread::instance().waitingForOtherProgram()
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ControllerThread::instance().waitingForOtherProgram());
    widget<QTabWidget>("tabWidget")->setCurrentIndex(tabIndexOf(MainPage::Advanced));
    EXPECT_EQ(text("textFoilSize"), "");

    letGo();
    ASSERT_TRUE(ControllerThread::instance().waitIdle());
    EXPECT_EQ(text("textFoilSize"), "100");
    EXPECT_EQ(widget<QComboBox>("comboBoxLayout")->currentText().toStdString(), "Base");
    simController().clearTransferLog();
    click("pushButtonSizeSet");
    click("pushButtonSizeSet");
    EXPECT_TRUE(sent(kCmdWriteSettings).empty());
    EXPECT_EQ(simController().settings().foilSize, 100);
}

// ---- writes from the views and dialogs, counted by the main window ----------

// A status read is queued before the view's write and answered after it: the
// main window shows the written value, not the one the read found.
struct ViewWriteCase {
    const char *name;
    // Before the controller thread is held (a view that must have its
    // controller values first).
    std::function<void(class ViewWrite &)> prepare;
    // Behind the held thread, after the status read was asked.
    std::function<void(class ViewWrite &)> write;
    std::function<int(const ControllerSnapshot &)> shown;
    int expected;
};

class ViewWrite : public WindowTest, public ::testing::WithParamInterface<ViewWriteCase> {
public:
    using WindowTest::window;
    std::unique_ptr<ParamDialog> parameters;
    std::unique_ptr<Graph> graph;
};

TEST_P(ViewWrite, AnOlderReadDoesNotShowTheValueFromBefore)
{
    const ViewWriteCase &c = GetParam();
    openWindow();
    if (c.prepare)
        c.prepare(*this);
    awaitController();
    {
        ControllerThreadHold hold;
        beginTick();
        c.write(*this);
    }
    awaitController();
    EXPECT_EQ(c.shown(window->shownController()), c.expected);
    // A read asked after the write agrees.
    tick();
    EXPECT_EQ(c.shown(window->shownController()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    MainDialog, ViewWrite,
    ::testing::Values(
        // The poll runs while the calibration has touch reporting off.
        ViewWriteCase{"CalibrationGivesTouchReportingBack",
                      [](ViewWrite &t) { t.window->calibrationWindow()->calStart(); },
                      [](ViewWrite &t) { t.window->calibrationWindow()->calStop(); },
                      [](const ControllerSnapshot &c) { return int(c.usbEnabled); }, 1},
        ViewWriteCase{"GraphThreshold",
                      [](ViewWrite &t) { t.graph = std::make_unique<Graph>(); },
                      [](ViewWrite &t) {
                          t.graph->thresholdSlider()->setValue(12);
                          t.graph.reset();
                      },
                      [](const ControllerSnapshot &c) { return int(c.threshold); }, 12},
        ViewWriteCase{"ParametersDownLoad",
                      [](ViewWrite &t) { t.parameters = std::make_unique<ParamDialog>(); },
                      [](ViewWrite &t) {
                          t.parameters->model()->item(1, 1)->setText(QStringLiteral("55"));
                          t.parameters->downloadButton()->click();
                          t.parameters.reset();
                      },
                      [](const ControllerSnapshot &c) { return int(c.edgeLeft); }, 55}),
    CaseName());

} // namespace
