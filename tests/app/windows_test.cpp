/*
 * Checks the main window's buttons and the windows they open, its window icon, its destruction
 * while a firmware update runs, and the Message and Prompt dialogs. Each test drives the window
 * through the AppTest fixture. Dialogs run modally go through a modal hook, and the tests read the
 * fixture's `dialogs` record of them or install their own hook to click, measure or reject.
 * Changed hooks and wait functions are put back before a test ends, so later tests meet the
 * defaults.
 */
#include "tests/app/AppTestSupport.h"

#include "dialogs/Message.h"
#include "dialogs/Prompt.h"
#include "app/WindowIcon.h"
#include "link/Wait.h"
#include "update/UpdateThread.h"
#include "views/CalibrateArea.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Each of the three buttons opens exactly one dialog of the named class, with no parent, and a
// second click opens another.
TEST_F(AppTest, ButtonsOpenTheirWindowsModallyWithoutParent)
{
    openWindow();
    const std::pair<const char *, const char *> cases[] = {
        {"pushButtonRaw", "RawGraph"},
        {"pushButtonGraph", "Graph"},
        {"settingsButton", "ParamDialog"},
    };
    for (const auto &[button, dialogClass] : cases) {
        // The record is shared by all three cases, so it is emptied first and the counts below are
        // per button.
        dialogs.clear();
        widget<QPushButton>(button)->click();
        ASSERT_EQ(dialogs.size(), 1u) << button;
        EXPECT_EQ(dialogs[0].className, dialogClass);
        EXPECT_FALSE(dialogs[0].hasParent) << button;
        // A new window per click.
        widget<QPushButton>(button)->click();
        // Two records rather than one show that the second click built a new dialog.
        EXPECT_EQ(dialogs.size(), 2u) << button;
    }
}

TEST_F(AppTest, ParametersDialogIsCentredOnTheDesktop)
{
    openWindow();
    QSize dialogSize;
    // Replaces the recording hook, because the centring check needs the dialog's size as well as
    // its position. Rejecting returns from the modal run at once.
    setModalHook([&](QDialog &dialog) {
        dialogSize = dialog.size();
        dialogs.push_back({dialog.metaObject()->className(), {}, {}, 0, false, dialog.pos()});
        dialog.reject();
    });
    widget<QPushButton>("settingsButton")->click();
    ASSERT_EQ(dialogs.size(), 1u);
    // Integer halves of the free space: a 1920×1080 desktop and a 400×300 dialog give (760, 390).
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(dialogs[0].position, QPoint((desktop.width() - dialogSize.width()) / 2,
                                          (desktop.height() - dialogSize.height()) / 2));
}

TEST_F(AppTest, CalibrateButtonStartsTheOwnedCalibrationWindow)
{
    MainDialog &w = openWindow();
    // The calibration window exists before any click and has no parent, yet the main window owns
    // its deletion.
    CalibrateArea *calibration = w.calibrationWindow();
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->parent(), nullptr);
    w.show();
    EXPECT_FALSE(calibration->isVisible());
    widget<QPushButton>("pushButtonCalib")->click();
    EXPECT_TRUE(calibration->isVisible());
    EXPECT_FALSE(w.isVisible()) << "the calibration takes the screen";
    calibration->calStop();
    EXPECT_FALSE(calibration->isVisible());

    QPointer<CalibrateArea> watched(calibration);
    // The QPointer turns null only if destroying the main window deleted the calibration window.
    window.reset();
    EXPECT_TRUE(watched.isNull()) << "the main window deletes its calibration window";
}

TEST_F(AppTest, WindowIconComesFromLogoOrFallsBackToTheBuiltInPicture)
{
    // Every comparison renders at this same size, so the built-in picture and the icon are scaled
    // alike.
    const QImage builtIn = QIcon(":/ICO/ICO_TITLE").pixmap(QSize(201, 188)).toImage();
    // Missing file.
    openWindow();
    ASSERT_FALSE(builtIn.isNull());
    EXPECT_EQ(window->windowIcon().pixmap(QSize(201, 188)).toImage(), builtIn);
    // Destroyed before logo.jpg is written, so the next window reads the file afresh.
    window.reset();

    // A file that is no picture.
    {
        QFile junk(workPath("logo.jpg"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
    }
    // The non-picture file is checked through windowIconFrom alone, without opening a window.
    EXPECT_EQ(windowIconFrom("logo.jpg").pixmap(QSize(201, 188)).toImage(), builtIn);

    // A real picture.
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(QColor(220, 0, 0));
    // JPEG is lossy, so the centre pixel is checked against ranges rather than the exact red.
    ASSERT_TRUE(red.save(workPath("logo.jpg"), "JPG"));
    openWindow();
    const QImage icon = window->windowIcon().pixmap(QSize(32, 32)).toImage();
    ASSERT_FALSE(icon.isNull());
    const QColor centre = icon.pixelColor(16, 16);
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 60);
}

TEST_F(AppTest, ClosingDuringAFirmwareUpdateWaitsForTheProgrammingToEnd)
{
    // The programming's waits block on a gate the test opens only after it
    // has asked for the window's destruction.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
    std::atomic<int> waitsFinished{0};
    // Each programming wait blocks until the gate opens, then advances the simulated clock by the
    // asked time and counts itself.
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
    // Spins until the programming reaches its first wait. If the thread ends before that, the
    // assertion below fails.
    while (!entered && update->isRunning())
        std::this_thread::yield();
    ASSERT_TRUE(entered) << "the programming sequence never waited";

    // Opens the gate 200 ms later, so the window's destruction begins while the update thread is
    // still blocked.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    });
    // Destroying a running QThread would abort the program; the window must
    // wait instead.
    window.reset();
    // Deleted thread plus at least one finished wait means destruction returned only after the
    // programming resumed.
    EXPECT_TRUE(update.isNull());
    EXPECT_GE(waitsFinished.load(), 1);
    opener.join();
    // Restores the plain wait, which only advances the clock.
    setWaitFunction([](int ms) { simController().advanceClock(ms); });
}

TEST(MessageDialog, ButtonsSetTheAnswerAndCloseRejected)
{
    struct Case {
        const char *button;
        bool before;
        bool expected;
    };
    // ok turns a false answer true and cancel turns a true one false. Escape rejects and leaves
    // the answer as it was, either way.
    const Case cases[] = {{"ok", false, true}, {"cancel", true, false}, {"escape", true, true},
                          {"escape", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        messageAnswer = c.before;
        Message message;
        EXPECT_EQ(message.windowTitle(), "Prompt");
        EXPECT_EQ(message.size(), QSize(180, 100));
        EXPECT_EQ(message.parent(), nullptr);
        int result = -1;
        setModalHook([&](QDialog &dialog) {
            auto &m = static_cast<Message &>(dialog);
            if (std::string(c.button) == "ok")
                m.okButton()->click();
            else if (std::string(c.button) == "cancel")
                m.cancelButton()->click();
            else
                m.reject();
        });
        result = runModal(message);
        setModalHook({});
        EXPECT_EQ(messageAnswer, c.expected);
        // Each way out, even ok, ends the modal run as Rejected. Only messageAnswer tells them
        // apart.
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(message.isVisible());
    }
    const Message message;
    EXPECT_EQ(message.okButton()->geometry(), QRect(15, 70, 50, 20));
    EXPECT_EQ(message.cancelButton()->geometry(), QRect(115, 70, 50, 20));
    const auto labels = message.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "save the area?");
    EXPECT_EQ(labels[0]->geometry(), QRect(15, 0, 150, 60));
}

TEST(PromptDialog, WrapsALongNoticeCentredAndClosesOnOk)
{
    const QString longText =
        "area is too small! Draw a larger rectangle across the screen and release the button "
        "only when it covers the part of the foil that should answer touches.";
    Prompt prompt(longText);
    EXPECT_EQ(prompt.windowTitle(), "Prompt");
    EXPECT_EQ(prompt.size(), QSize(320, 180));
    EXPECT_EQ(prompt.parent(), nullptr);
    QLabel *notice = prompt.noticeLabel();
    EXPECT_EQ(notice->text(), longText);
    EXPECT_EQ(notice->geometry(), QRect(10, 0, 300, 120));
    EXPECT_EQ(notice->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(notice->wordWrap());
    const int oneLine = notice->fontMetrics().height();
    // The text wraps to more than one line at the label's 300-pixel width but must still fit its
    // 120-pixel height.
    EXPECT_GT(notice->heightForWidth(300), oneLine) << "the text spans more than one line";
    EXPECT_LE(notice->heightForWidth(300), 120);
    EXPECT_EQ(prompt.okButton()->geometry(), QRect(130, 140, 60, 20));

    setModalHook([](QDialog &dialog) { static_cast<Prompt &>(dialog).okButton()->click(); });
    // Like Message, the ok button closes the prompt as Rejected.
    EXPECT_EQ(runModal(prompt), QDialog::Rejected);
    EXPECT_FALSE(prompt.isVisible());
    setModalHook({});
}

}  // namespace
