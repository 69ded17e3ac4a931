// A model-checked run of the main window sharing its controller: the
// window's actions, another program's commands on the same simulated
// controller under the same lock, and the program's end at any moment (its
// window closed, or a signal, also in the middle of a calibration or a
// broken-line test), in sequences RapidCheck generates (a failure prints its
// seed and the smallest sequence that fails). After each run: every setting
// the controller holds is the last one either side asked for (touch
// reporting as it was before a calibration cut short), the test drive is
// switched back, the end came within its budget with nothing left unsent,
// and the lock is free.
//
// RC_PARAMS="max_success=5000" in the environment gives a longer run.
#include "tests/support/TestIsolation.h"
#include "tests/support/WindowTest.h"
#include "tests/window/OtherProgram.h"

#include "app/ProgramEntry.h"
#include "app/StopSignals.h"
#include "config/ParamDialog.h"
#include "sharing/ControllerLock.h"
#include "sharing/ControllerThread.h"
#include "views/CalibrateArea.h"
#include "views/Graph.h"
#include "views/RawGraph.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QStandardItemModel>
#include <QTextEdit>

#include <rapidcheck/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace {

// What each side last asked the controller for.
struct AskedSettings {
    int filter;
    char layout;
    int foilSize;
    int threshold;
    int touch;
    std::array<int, 5> edges;

    static AskedSettings of(const SimSettings &s)
    {
        return {s.filter, s.layout, s.foilSize, s.threshold, s.touchEnable,
                {s.edgeEnable, s.edgeLeft, s.edgeRight, s.edgeTop, s.edgeBottom}};
    }
    bool operator==(const AskedSettings &o) const
    {
        return std::tie(filter, layout, foilSize, threshold, touch, edges) ==
               std::tie(o.filter, o.layout, o.foilSize, o.threshold, o.touch, o.edges);
    }
};

std::ostream &operator<<(std::ostream &out, const AskedSettings &s)
{
    out << "filter " << s.filter << ", layout " << s.layout << ", size " << s.foilSize
        << ", threshold " << s.threshold << ", touch " << s.touch << ", edges";
    for (int e : s.edges)
        out << ' ' << e;
    return out;
}

enum Action {
    // The window.
    Enabled, Filter, SizeSave, Threshold, CalibrationQuit, TestTp, DownLoad, Poll,
    // The other program, with the window idle or while it acts.
    OtherFilter, OtherSize, OtherTouch, OtherThreshold, OtherParams, OtherHoldsWhileWindowActs,
    ActionCount
};

const char *const kActionNames[] = {
    "Enabled",     "Filter",      "SizeSave",   "Threshold",      "CalibrationQuit",
    "TestTp",      "DownLoad",    "Poll",       "OtherFilter",    "OtherSize",
    "OtherTouch",  "OtherThreshold", "OtherParams", "OtherHoldsWhileWindowActs"};

// An action and two numbers it takes its values from.
using Step = std::tuple<int, int, int>;

// How the program ends: its window closed, or a signal while the window is
// idle, in a calibration or in a broken-line test.
enum EndBy { WindowClosed, SignalIdle, SignalInCalibration, SignalInTestTp, EndCount };
const char *const kEndNames[] = {"WindowClosed", "SignalIdle", "SignalInCalibration", "SignalInTestTp"};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

class SharingModel : public WindowTest {
protected:
    void startShared()
    {
        // A lock taken for real by both sides, on one of this test
        // program's own controller IDs (the test main removes their files
        // at its end).
        static int runs = 0;
        SimConfig config = knownController();
        config.id = testControllerId(50 + runs++ % 50);
        startWorld(config);
        ControllerLock::setControllerPrivate(false);
        std::vector<HidInterfaceInfo> interfaces;
        simController().listInterfaces(interfaces);
        lockPath_ = simController().lockPath(interfaces.at(0).path);
        openWindow();
        asked_ = AskedSettings::of(simController().settings());
    }

    void endShared() { ControllerLock::setControllerPrivate(true); }

    void windowActs(int action, int a, int b)
    {
        switch (action) {
        case Enabled: {
            auto *box = widget<QCheckBox>("checkBoxEnableUSB");
            asked_.touch = box->isChecked() ? 0 : 1;
            box->click();
            break;
        }
        case Filter: {
            auto *box = widget<QComboBox>("comboBox");
            const int item = a % 2;
            if (box->currentIndex() != item) {
                asked_.filter = item + 1;
                box->setCurrentIndex(item);
            }
            break;
        }
        case SizeSave: {
            const int size = a % 301;
            const int item = b % 2;
            auto *text = widget<QTextEdit>("textFoilSize");
            auto *layout = widget<QComboBox>("comboBoxLayout");
            // Pressed as a user would, without waiting for the controller:
            // another program may hold it meanwhile.
            auto *button = widget<QAbstractButton>("pushButtonSizeSet");
            button->click();
            const QString shownSize = text->toPlainText();
            const int shownItem = layout->currentIndex();
            text->setPlainText(QString::number(size));
            layout->setCurrentIndex(item);
            button->click();
            if (shownSize != QString::number(size))
                asked_.foilSize = size;
            if (shownItem != item)
                asked_.layout = item == 0 ? 'B' : 'S';
            break;
        }
        case Threshold: {
            Graph graph;
            awaitController();
            const int threshold = Graph::kMinThreshold + a % 27;
            if (graph.thresholdSlider()->value() != threshold) {
                asked_.threshold = threshold;
                graph.thresholdSlider()->setValue(threshold);
            }
            break;
        }
        case CalibrationQuit:
            // Touch reporting goes off for the calibration and comes back
            // as the start found it: nothing asked.
            window->calibrationWindow()->calStart();
            if (a % 2)
                awaitController();
            window->calibrationWindow()->calStop();
            break;
        case TestTp: {
            RawGraph view;
            view.testBrokenLine();
            if (a % 2)
                awaitController();
            view.reject();
            break;
        }
        case DownLoad: {
            ParamDialog dialog;
            awaitController();
            const int row = a % 5;
            const int value = row == 0 ? b % 2 : b % 101;
            QStandardItem *cell = dialog.model()->item(row, 1);
            if (cell->text() != QString::number(value)) {
                cell->setText(QString::number(value));
                asked_.edges[row] = value;
            }
            dialog.downloadButton()->click();
            break;
        }
        case Poll:
            beginTick();
            break;
        default:
            break;
        }
    }

    // The other program's command as the command-line `set` and `params
    // load` run it: its own read and write in one hold of the lock.
    std::function<void()> otherCommand(int action, int a, int b)
    {
        switch (action) {
        case OtherFilter:
            asked_.filter = 1 + a % 2;
            return [f = asked_.filter] { OtherProgram::writeSettings([f](SimSettings &s) { s.filter = f; }); };
        case OtherSize:
            asked_.foilSize = a % 301;
            asked_.layout = b % 2 ? 'S' : 'B';
            return [size = asked_.foilSize, layout = asked_.layout] {
                OtherProgram::writeSettings([=](SimSettings &s) {
                    s.foilSize = size;
                    s.layout = layout;
                });
            };
        case OtherTouch:
            asked_.touch = a % 2;
            return [on = asked_.touch] { OtherProgram::setTouchReporting(on != 0); };
        case OtherThreshold:
            asked_.threshold = Graph::kMinThreshold + a % 27;
            return [t = asked_.threshold] { OtherProgram::setThreshold(t); };
        default: {
            const std::array<int, 5> edges{a % 2, a % 101, b % 101, (a + b) % 101, (a * 7 + b) % 101};
            asked_.edges = edges;
            return [edges] {
                OtherProgram::writeSettings([&edges](SimSettings &s) {
                    s.edgeEnable = static_cast<std::uint8_t>(edges[0]);
                    s.edgeLeft = static_cast<std::uint8_t>(edges[1]);
                    s.edgeRight = static_cast<std::uint8_t>(edges[2]);
                    s.edgeTop = static_cast<std::uint8_t>(edges[3]);
                    s.edgeBottom = static_cast<std::uint8_t>(edges[4]);
                });
            };
        }
        }
    }

    // The other program takes the lock, runs its command and lets go. What
    // the window asked before has reached the controller by then, so "last"
    // is the order the two sides held the lock in. With `meanwhile`, the
    // window acts while the other program holds the controller: its
    // commands wait and reach the controller after the other's.
    void otherProgramRuns(const std::function<void()> &command,
                          const std::function<void()> &meanwhile = {})
    {
        awaitController();
        std::promise<void> taken;
        std::promise<void> go;
        std::shared_future<void> goAhead = go.get_future().share();
        std::thread other([&] {
            ControllerLock lock(lockPath_);
            lock.take([] { return false; });
            taken.set_value();
            goAhead.wait();
            command();
            lock.release();
        });
        taken.get_future().wait();
        if (meanwhile)
            meanwhile();
        go.set_value();
        other.join();
    }

    void step(const Step &s)
    {
        const auto [kind, a, b] = s;
        const int action = kind % ActionCount;
        if (action < OtherFilter) {
            windowActs(action, a, b);
        } else if (action < OtherHoldsWhileWindowActs) {
            otherProgramRuns(otherCommand(action, a, b));
        } else {
            // Only actions that post and return: the views wait for answers.
            const int windowAction = std::array<int, 4>{Enabled, Filter, SizeSave, Poll}[a % 4];
            const auto command = otherCommand(OtherFilter + b % 5, b, a);
            otherProgramRuns(command, [&] { windowActs(windowAction, b, a); });
        }
    }

    // A signal comes, maybe in the middle of a calibration or a test, and
    // the window closes as the program's entry point has it close.
    void signalArrives(EndBy end, int signal, bool answered)
    {
        holdStopSignals();
        CloseOnStopSignal closer(*window);
        bool closed = false;
        QObject::connect(window.get(), &QDialog::finished, &closer, [&closed] { closed = true; });
        std::unique_ptr<RawGraph> view;
        if (end == SignalInCalibration) {
            window->calibrationWindow()->calStart();
        } else if (end == SignalInTestTp) {
            view = std::make_unique<RawGraph>();
            view->show();
            view->testBrokenLine();
        }
        if (answered && view) {
            // The view's ticks switch the drive on.
            for (int i = 0; i < 500 && simController().settings().testMode != 1; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (answered)
            awaitController();
        // Blocked in this thread: it waits for the event loop, as in the
        // program.
        ::raise(signal);
        for (int i = 0; i < 5000 && !closed; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        RC_ASSERT(closed);
        RC_ASSERT(closer.received() == signal);
    }

    // The program's end, as the entry point has it.
    void programEnds()
    {
        const auto started = std::chrono::steady_clock::now();
        window.reset();
        const int notSent = finishControllerWork();
        const auto took = std::chrono::steady_clock::now() - started;
        RC_ASSERT(notSent == 0);
        RC_ASSERT(took < std::chrono::milliseconds(ControllerThread::kFinishMs + 1000));
        ControllerLock probe(lockPath_);
        RC_ASSERT(probe.tryTake() == ControllerLock::Outcome::Taken);
        probe.release();
    }

    std::string lockPath_;
    AskedSettings asked_{};
};

RC_GTEST_FIXTURE_PROP(SharingModel, TheControllerHoldsWhatEachSideAskedLast, ())
{
    // Up to a dozen steps; the values within a step are drawn from their
    // whole range whatever the run's size.
    const auto anyStep = rc::gen::resize(
        100, rc::gen::tuple(rc::gen::inRange(0, int(ActionCount)), rc::gen::inRange(0, 256),
                            rc::gen::inRange(0, 256)));
    const auto steps = *rc::gen::resize(12, rc::gen::container<std::vector<Step>>(anyStep));
    // Half the runs end at a step of their own, the others after the last.
    const bool endEarly = *rc::gen::arbitrary<bool>();
    const std::size_t endAfter =
        endEarly ? *rc::gen::resize(100, rc::gen::inRange<std::size_t>(0, steps.size() + 1))
                 : steps.size();
    const auto end = static_cast<EndBy>(*rc::gen::inRange(0, int(EndCount)));
    const int signal = *rc::gen::elementOf(std::vector<int>(std::begin(kStopSignals), std::end(kStopSignals)));
    const bool answered = *rc::gen::arbitrary<bool>();
    startShared();
    std::vector<std::string> done;
    for (std::size_t i = 0; i < endAfter; ++i) {
        step(steps[i]);
        done.push_back(kActionNames[std::get<0>(steps[i]) % ActionCount]);
    }
    std::string story;
    for (const std::string &d : done)
        story += d + " ";
    RC_LOG() << "actions: " << story << "\nend: " << kEndNames[end] << " (signal " << signal
             << (answered ? ", after the controller answered" : "") << ")\n";
    if (end != WindowClosed)
        signalArrives(end, signal, answered);
    // The end comes with whatever the window asked still queued.
    programEnds();
    const AskedSettings held = AskedSettings::of(simController().settings());
    const int testDrive = simController().settings().testMode;
    endShared();
    RC_LOG() << "asked last: " << asked_ << "\nheld:       " << held << "\ntest drive: " << testDrive << '\n';
    RC_ASSERT(held == asked_);
    // Never switched on, or switched back.
    RC_ASSERT(testDrive == 0 || testDrive == 2);
}

} // namespace
