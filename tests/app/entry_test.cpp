#include "app/ProgramEntry.h"
#include "app/QtDesktop.h"
#include "app/SingleInstanceGuard.h"
#include "app/WorkerRelease.h"
#include "update/WorkerThread.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QCoreApplication>
#include <QTimer>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct CentreCase {
    QRect screen;
    QSize window;
    QPoint expected;
};

class Centring : public ::testing::TestWithParam<CentreCase> {};

TEST_P(Centring, PlacesTheWindowByIntegerHalves)
{
    const CentreCase &c = GetParam();
    EXPECT_EQ(centredPosition(c.screen, c.window), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screen, Centring,
    ::testing::Values(CentreCase{{0, 0, 1920, 1080}, {309, 246}, {805, 417}},
                      CentreCase{{0, 0, 1921, 1081}, {309, 246}, {806, 417}},
                      CentreCase{{0, 0, 1366, 768}, {521, 395}, {422, 186}},
                      // The second of two screens: on it, not across both.
                      CentreCase{{1280, 0, 1280, 800}, {309, 246}, {1765, 277}},
                      // A screen left of or above the primary one.
                      CentreCase{{-1920, -200, 1920, 1080}, {309, 246}, {-1115, 217}},
                      // Larger than the screen: halves truncate toward zero.
                      CentreCase{{0, 0, 300, 200}, {309, 246}, {-4, -23}}));

QString uniqueKey() { return "ctrltool test " + QUuid::createUuid().toString(); }

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstReleases)
{
    const QString key = uniqueKey();
    SingleInstanceGuard first(key);
    SingleInstanceGuard second(key);
    ASSERT_TRUE(first.acquire());
    EXPECT_FALSE(second.acquire());
    first.release();
    EXPECT_TRUE(second.acquire());
}

TEST(SingleInstance, GuardEndsWithItsOwner)
{
    const QString key = uniqueKey();
    {
        SingleInstanceGuard owner(key);
        ASSERT_TRUE(owner.acquire());
    }
    SingleInstanceGuard next(key);
    EXPECT_TRUE(next.acquire());
}

// A worker whose run() blocks until released, and which notes whether it
// was destroyed while still running.
class GatedWorker : public WorkerThread {
public:
    explicit GatedWorker(std::atomic<bool> &runningAtDestruction)
        : runningAtDestruction_(runningAtDestruction)
    {
    }
    ~GatedWorker() override { runningAtDestruction_ = isRunning(); }
    std::atomic<bool> gate{false};

protected:
    void work() override
    {
        while (!gate)
            QThread::msleep(2);
    }

private:
    std::atomic<bool> &runningAtDestruction_;
};

TEST(WorkerRelease, WaitingForeverDeletesOnlyAfterTheWorkEnded)
{
    std::atomic<bool> runningAtDestruction{true};
    auto *worker = new GatedWorker(runningAtDestruction);
    QPointer<QThread> watched(worker);
    worker->start();
    std::thread opener([worker] {
        QThread::msleep(100);
        worker->gate = true;
    });
    releaseWorker(worker, QDeadlineTimer(QDeadlineTimer::Forever));
    opener.join();
    EXPECT_TRUE(watched.isNull());
    EXPECT_FALSE(runningAtDestruction);
}

TEST(WorkerRelease, AnAbandonedWorkerDeletesItselfWhenItEnds)
{
    std::atomic<bool> runningAtDestruction{true};
    auto *worker = new GatedWorker(runningAtDestruction);
    QPointer<QThread> watched(worker);
    worker->start();
    releaseWorker(worker, QDeadlineTimer(20));
    ASSERT_FALSE(watched.isNull()) << "a running worker must not be deleted";
    EXPECT_TRUE(worker->isRunning());

    worker->gate = true;
    for (int i = 0; i < 500 && !watched.isNull(); ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(watched.isNull());
    EXPECT_FALSE(runningAtDestruction);
}

TEST(WorkerRelease, AFinishedOrUnstartedWorkerIsDeletedAtOnce)
{
    for (bool started : {false, true}) {
        std::atomic<bool> runningAtDestruction{true};
        auto *worker = new GatedWorker(runningAtDestruction);
        worker->gate = true;
        QPointer<QThread> watched(worker);
        if (started) {
            worker->start();
            ASSERT_TRUE(worker->wait(5000));
        }
        releaseWorker(worker, QDeadlineTimer(0));
        EXPECT_TRUE(watched.isNull()) << started;
        EXPECT_FALSE(runningAtDestruction) << started;
    }
}

// Another window closing while the main one is hidden (as during the
// calibration) ends Qt's event loop on its own; only the main window's own
// closing may end the program.
TEST(ProgramEnd, OnlyTheMainWindowClosingEndsTheEventLoop)
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    const bool quitOnLast = application->quitOnLastWindowClosed();
    QDialog mainWindow;
    QDialog view;
    endWithMainWindow(*application, mainWindow);

    bool runningAfterTheView = false;
    QTimer::singleShot(0, [&] {
        mainWindow.show();
        view.show();
        mainWindow.hide();
        view.done(QDialog::Rejected);
    });
    QTimer::singleShot(50, [&] {
        runningAfterTheView = true;
        mainWindow.show();
        mainWindow.reject();
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    const int status = application->exec();

    application->setQuitOnLastWindowClosed(quitOnLast);
    EXPECT_TRUE(runningAfterTheView);
    EXPECT_EQ(status, 0) << "the main window's closing ends the loop, not the time-out";
}

// Escape held down in a view, as a tool that presses it and fails to let go
// leaves it: the first press closes the view, and the keyboard's repeats go
// to the main window, which has the focus again. Qt hands them over as key
// presses marked auto-repeated, to the focus widget, and a button passes
// Escape on to its dialog. They must not end the program; an Escape pressed
// in the main window still does.
TEST(ProgramEnd, EscapeHeldSinceAViewClosedDoesNotEndTheProgram)
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    const bool quitOnLast = application->quitOnLastWindowClosed();
    QDialog mainWindow;
    QPushButton raw(&mainWindow);
    QDialog view;
    endWithMainWindow(*application, mainWindow);

    const auto escape = [](QWidget &to, bool repeated) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), repeated);
        QCoreApplication::sendEvent(&to, &press);
    };
    // The X server's own form of a repeat: a release and a press of the
    // same time stamp, which Qt leaves unmarked when another event came
    // between them.
    const auto serverRepeat = [](QWidget &to, quint64 at) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        release.setTimestamp(at);
        QCoreApplication::sendEvent(&to, &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        press.setTimestamp(at);
        QCoreApplication::sendEvent(&to, &press);
    };
    bool runningAfterTheRepeats = false;
    bool viewClosed = false;
    QTimer::singleShot(0, [&] {
        mainWindow.show();
        raw.setFocus();
        view.show();
        escape(view, false);
        viewClosed = !view.isVisible();
        for (int i = 0; i < 5; ++i) {
            serverRepeat(raw, 1000 + 40 * i);
            escape(raw, true);
        }
    });
    QTimer::singleShot(50, [&] {
        runningAfterTheRepeats = true;
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        release.setTimestamp(2000);
        QCoreApplication::sendEvent(&raw, &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        press.setTimestamp(2300);
        QCoreApplication::sendEvent(&raw, &press);
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    const int status = application->exec();

    application->setQuitOnLastWindowClosed(quitOnLast);
    EXPECT_TRUE(viewClosed);
    EXPECT_TRUE(runningAfterTheRepeats) << "a repeated Escape closed the main window";
    EXPECT_EQ(status, 0) << "the main window's own Escape ends the loop, not the time-out";
}

}  // namespace
