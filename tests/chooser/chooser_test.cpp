// The main window on a bench of sixteen simulated controllers: the chooser
// lists them (one another program holds as busy), the window follows the chosen one and starts clean on it, and
// a controller that goes away leaves the list (and, when one is left, the
// window as it is with one controller).
#include "app/ControllerChooser.h"
#include "app/MainDialog.h"
#include "app/MainWindowFactory.h"
#include "sharing/ControllerLock.h"
#include "transport/ControllerLockName.h"
#include "sharing/ControllerThread.h"
#include "sim/SimBackend.h"
#include "sim/SimController.h"
#include "tests/support/TestIsolation.h"
#include "views/CalibrateArea.h"
#include "views/RawGraph.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kControllers = 16;

// The simulated controllers are built from "ctrlsim.conf" in the working
// directory on first use: this program's bench is written, and entered,
// before anything asks for them.
struct BenchFolder {
    QTemporaryDir dir;
    BenchFolder()
    {
        QFile conf(dir.filePath("ctrlsim.conf"));
        if (conf.open(QIODevice::WriteOnly))
            conf.write("SIM_CONTROLLERS=16\nSIM_PRODUCT=KVB\nSIM_ID=" + QByteArray::fromStdString(testControllerId()) + "\n");
        conf.close();
        QDir::setCurrent(dir.path());
    }
};
const BenchFolder benchFolder;

std::string idOf(int k) { return testControllerId(k); }

class Chooser : public ::testing::Test {
protected:
    static void settle() { ASSERT_TRUE(ControllerThread::instance().waitIdle()); }

    // A status poll and a reading of the list, each shown before the next.
    void pollAndList()
    {
        window_->detectDriverStatus();
        settle();
        chooser_->refresh();
        settle();
    }

    QString shownId() const { return window_->findChild<QLabel *>("label_ID")->text(); }

    // Lets the window's own poll tick run until `done` or the deadline.
    static bool runUntil(const std::function<bool()> &done, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ControllerThread::instance().waitIdle(1000);
        }
        return done();
    }

    // A second start names controller `to` while `hold` keeps controller
    // `from` over several commands: the window stays and says why, and moves
    // once `letGo` has ended the hold.
    void expectSwitchWaits(int from, int to, const std::function<void()> &hold,
                           const std::function<void()> &letGo)
    {
        ASSERT_EQ(shownId().toStdString(), idOf(from));
        hold();
        // By path, as a second start may name it.
        ASSERT_TRUE(chooser_->choose(
            QString::fromStdString(chooser_->controllers().at(std::size_t(to)).attached.path)));
        settle();
        window_->detectDriverStatus();
        settle();
        EXPECT_EQ(shownId().toStdString(), idOf(from)) << "switched under the running sequence";
        EXPECT_FALSE(window_->switchWaiting().isEmpty());
        const QLabel *told = window_->findChild<QLabel *>("labelNoController");
        ASSERT_NE(told, nullptr);
        EXPECT_TRUE(told->text().startsWith("Switching to")) << told->text().toStdString();
        letGo();
        EXPECT_TRUE(runUntil([&] { return shownId().toStdString() == idOf(to); }))
            << "the switch never followed the sequence's end";
        EXPECT_TRUE(window_->switchWaiting().isEmpty());
        EXPECT_FALSE(told->text().startsWith("Switching to"));
    }

    static std::unique_ptr<MainDialog> window_;
    static ControllerChooser *chooser_;
    static QSize aloneSize_;
};

std::unique_ptr<MainDialog> Chooser::window_;
ControllerChooser *Chooser::chooser_ = nullptr;
QSize Chooser::aloneSize_;

// The tests run in order on one bench, as a user would meet it: all
// sixteen, a choice, one of them pulled, then all but one.
TEST_F(Chooser, ListsEveryControllerByIdAndProduct)
{
    // Another program holds the fourth controller: it is marked, never
    // waited for, and asked once it is free.
    ControllerLock::setControllerPrivate(false);
    ControllerLock otherProgram(systemLockFile("sim-" + idOf(3)));
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    std::unique_ptr<QDialog> made = createMainWindow();
    window_.reset(static_cast<MainDialog *>(made.release()));
    aloneSize_ = window_->size();
    window_->show();
    chooser_ = window_->findChild<ControllerChooser *>();
    ASSERT_NE(chooser_, nullptr);
    settle();
    pollAndList();
    ASSERT_EQ(chooser_->count(), kControllers);
    EXPECT_TRUE(chooser_->itemText(3).endsWith("  busy")) << chooser_->itemText(3).toStdString();
    EXPECT_FALSE(chooser_->itemText(3).contains(QString::fromStdString(idOf(3))));
    otherProgram.release();
    pollAndList();
    ControllerLock::setControllerPrivate(true);

    EXPECT_TRUE(chooser_->isVisible());
    ASSERT_EQ(chooser_->count(), kControllers);
    for (int k = 0; k < kControllers; ++k)
        EXPECT_EQ(chooser_->itemText(k).toStdString(), idOf(k) + "  KVBR2");
    EXPECT_EQ(chooser_->currentIndex(), 0);
    EXPECT_GT(window_->height(), aloneSize_.height()) << "the chooser has no band of its own";
    EXPECT_EQ(shownId().toStdString(), idOf(0));
}

TEST_F(Chooser, TheWindowFollowsTheChosenControllerAndRemembersIt)
{
    ASSERT_NE(chooser_, nullptr);
    ASSERT_TRUE(chooser_->choose(QString::fromStdString(idOf(5))));
    settle();
    window_->detectDriverStatus();
    settle();
    EXPECT_EQ(shownId().toStdString(), idOf(5));
    EXPECT_EQ(chooser_->currentIndex(), 5);
    EXPECT_EQ(rememberedControllerId().toStdString(), idOf(5));
    // The other controllers' state stays theirs: a reading of the list
    // asks them, and the window still shows the chosen one.
    pollAndList();
    EXPECT_EQ(shownId().toStdString(), idOf(5));
    EXPECT_EQ(window_->shownController().connected, 1);
    // A name no controller has changes nothing.
    EXPECT_FALSE(chooser_->choose("99999999"));
    EXPECT_EQ(chooser_->currentIndex(), 5);
}

// The frame reads ('S', then 'R') a controller got since `from` requests.
std::string frameReads(const SimController &controller, std::size_t from)
{
    std::string reads;
    const std::vector<SimReport> log = controller.setFeatureLog();
    for (std::size_t k = from; k < log.size(); ++k) {
        if (log[k][1] == 'S' || log[k][1] == 'R')
            reads += char(log[k][1]);
    }
    return reads;
}

// A start with a remembered choice first meets the controller the system
// lists first; its start-up frame log is of the one it then shows.
TEST_F(Chooser, AStartOnTheRememberedControllerLogsItsFrames)
{
    ASSERT_EQ(rememberedControllerId().toStdString(), idOf(5));
    window_.reset();
    chooser_ = nullptr;
    // As a new process starts: the link not yet pointed at any controller.
    ControllerThread::instance().postWrite([] { startCleanOn({}); });
    settle();
    QFile::remove(QStringLiteral("VeC.log"));
    simControllers()[5]->updateConfig([](SimConfig &config) { config.keepRequestLog = true; });
    const std::size_t before = simControllers()[5]->setFeatureLog().size();

    std::unique_ptr<QDialog> made = createMainWindow();
    window_.reset(static_cast<MainDialog *>(made.release()));
    window_->show();
    chooser_ = window_->findChild<ControllerChooser *>();
    ASSERT_NE(chooser_, nullptr);
    settle();
    pollAndList();
    ASSERT_TRUE(runUntil([&] { return shownId().toStdString() == idOf(5); }));
    EXPECT_EQ(chooser_->currentIndex(), 5);
    EXPECT_EQ(frameReads(*simControllers()[5], before), "SR");
    EXPECT_TRUE(QFile::exists(QStringLiteral("VeC.log")));
}

// The focus's round from the page's tab, by object name (the tab bar is
// "tabs"), as Tab moves it: the keyboard's way through the window.
QStringList tabRound(QWidget &window)
{
    auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    tabs->setFocus(Qt::TabFocusReason);
    QStringList round;
    for (int n = 0; n < 20; ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (now == nullptr || now == tabs->focusProxy())
            break;
        round << now->objectName();
    }
    return round;
}

// The chooser at the foot of the window is what Tab reaches after the
// page's last control, on every page, and a label beside it tells a screen
// reader what it is (its own name is the ID it shows).
TEST_F(Chooser, TabReachesTheChooserAfterThePageInReadingOrder)
{
    ASSERT_NE(chooser_, nullptr);
    ASSERT_TRUE(chooser_->isVisible());
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto *tabs = window_->findChild<QTabWidget *>("tabWidget");
    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabRound(*window_), QStringList({"checkBoxEnableUSB", "pushButtonRaw", "pushButtonCalib",
                                               "pushButtonGraph", "controllerChooser"}));
    tabs->setCurrentIndex(1);
    const QStringList advanced = tabRound(*window_);
    ASSERT_FALSE(advanced.isEmpty());
    EXPECT_EQ(advanced.front(), "comboBox");
    EXPECT_EQ(advanced.back(), "controllerChooser");
    EXPECT_TRUE(advanced.contains("settingsButton")) << advanced.join(' ').toStdString();
    tabs->setCurrentIndex(0);

    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(chooser_);
    ASSERT_NE(spoken, nullptr);
    // On X11 a combo box is known by its item; its label says what it is.
    const auto labels = spoken->relations(QAccessible::Label);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Controller:");
    EXPECT_TRUE(labels.front().first->object() != nullptr &&
                static_cast<QWidget *>(labels.front().first->object())->isVisible());
    EXPECT_NE(spoken->text(QAccessible::Description), "");
}

// What a sequence switched on its controller is switched back on that
// controller, and the one switched to is left as it was.
TEST_F(Chooser, ASwitchWaitsForACalibrationToEnd)
{
    ASSERT_NE(chooser_, nullptr);
    SimController &from = *simControllers()[5];
    SimController &to = *simControllers()[7];
    CalibrateArea &calibration = *window_->calibrationWindow();
    expectSwitchWaits(
        5, 7,
        [&] {
            calibration.calStart();
            settle();
            EXPECT_EQ(from.settings().touchEnable, 0);
        },
        [&] { calibration.calStop(); });
    EXPECT_EQ(from.settings().touchEnable, 1) << "touch reporting stayed off on the first controller";
    EXPECT_EQ(to.settings().touchEnable, 1);
}

TEST_F(Chooser, ASwitchWaitsForATestTpRunToEnd)
{
    ASSERT_NE(chooser_, nullptr);
    SimController &from = *simControllers()[7];
    SimController &to = *simControllers()[5];
    auto view = std::make_unique<RawGraph>(window_.get());
    view->show();
    expectSwitchWaits(
        7, 5,
        [&] {
            view->testBrokenLine();
            EXPECT_TRUE(runUntil([&] { return from.settings().testMode == 1; }));
        },
        [&] { view->reject(); });
    EXPECT_EQ(from.settings().testMode, 2) << "the test drive was not switched back where it began";
    EXPECT_EQ(to.settings().testMode, 0);
}

TEST_F(Chooser, AChosenControllerPulledOutLeavesTheListAndTheWindow)
{
    ASSERT_NE(chooser_, nullptr);
    simControllers()[5]->unplug();
    pollAndList();
    EXPECT_EQ(window_->shownController().connected, 0);
    EXPECT_TRUE(shownId().isEmpty());
    ASSERT_EQ(chooser_->count(), kControllers - 1);
    for (int k = 0; k < chooser_->count(); ++k)
        EXPECT_EQ(chooser_->itemText(k).indexOf(QString::fromStdString(idOf(5))), -1);
}

TEST_F(Chooser, OneControllerLeftIsTheWindowAsAlways)
{
    ASSERT_NE(chooser_, nullptr);
    for (int k = 1; k < kControllers; ++k)
        simControllers()[std::size_t(k)]->unplug();
    pollAndList();
    pollAndList();
    EXPECT_FALSE(chooser_->isVisible());
    EXPECT_EQ(window_->size(), aloneSize_);
    EXPECT_EQ(window_->shownController().connected, 1);
    EXPECT_EQ(shownId().toStdString(), idOf(0));
    window_.reset();
}

// What stands where the choice is kept is read from the window's thread:
// whatever it is, reading it returns at once, and only a regular file's first
// line counts.
struct ChoiceFileCase {
    const char *name;
    enum Kind { Regular, Fifo, LinkToRegular, Folder } kind;
    QByteArray content;
    const char *remembered;
};

void PrintTo(const ChoiceFileCase &c, std::ostream *os) { *os << c.name; }

class RememberedChoice : public ::testing::TestWithParam<ChoiceFileCase> {};

TEST_P(RememberedChoice, IsReadWithoutWaiting)
{
    const ChoiceFileCase &c = GetParam();
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    ASSERT_TRUE(QDir().mkpath(state.filePath("ctrltool")));
    const QByteArray path = state.filePath("ctrltool/chosen-controller").toLocal8Bit();
    const QByteArray elsewhere = state.filePath("elsewhere").toLocal8Bit();
    auto write = [](const QByteArray &file, const QByteArray &bytes) {
        QFile f(QString::fromLocal8Bit(file));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    switch (c.kind) {
    case ChoiceFileCase::Regular:
        ASSERT_TRUE(write(path, c.content));
        break;
    case ChoiceFileCase::Fifo:
        ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
        break;
    case ChoiceFileCase::LinkToRegular:
        ASSERT_TRUE(write(elsewhere, c.content));
        ASSERT_EQ(::symlink(elsewhere.constData(), path.constData()), 0);
        break;
    case ChoiceFileCase::Folder:
        ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        break;
    }

    std::promise<QString> read;
    std::future<QString> remembered = read.get_future();
    std::thread reader([&read] { read.set_value(rememberedControllerId()); });
    const bool returned = remembered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        // A writer lets a reader stuck in open() go, so the test can end.
        const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    reader.join();
    qputenv("XDG_STATE_HOME", oldState);
    ASSERT_TRUE(returned) << "reading the remembered choice waited on what stands there";
    EXPECT_EQ(remembered.get().toStdString(), c.remembered);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RememberedChoice,
    ::testing::Values(ChoiceFileCase{"regular", ChoiceFileCase::Regular, "12345679\n", "12345679"},
                      ChoiceFileCase{"written_on_windows", ChoiceFileCase::Regular, "12345679\r\nx\n", "12345679"},
                      ChoiceFileCase{"fifo", ChoiceFileCase::Fifo, {}, ""},
                      ChoiceFileCase{"link", ChoiceFileCase::LinkToRegular, "12345679\n", ""},
                      ChoiceFileCase{"folder", ChoiceFileCase::Folder, {}, ""}),
    [](const ::testing::TestParamInfo<ChoiceFileCase> &info) { return std::string(info.param.name); });

} // namespace
