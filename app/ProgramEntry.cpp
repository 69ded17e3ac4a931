#include "app/ProgramEntry.h"

#include "app/QtDesktop.h"
#include "app/SingleInstanceGuard.h"
#include "history/HistoryPlace.h"
#include "link/BackendChoice.h"
#include "link/ControllerThread.h"
#include "link/Diagnostics.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

// Lets an Escape close the main window only when it went down there: a
// repeat of a key held since another window had the focus is swallowed
// before the dialog turns it into reject(). The X server repeats a held key
// as a release and a press of the same time stamp; Qt marks the press as a
// repeat only when nothing else came between them in its queue, so the time
// stamps are compared here as well.
class HeldEscapeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->matches(QKeySequence::Cancel))
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::KeyRelease) {
            releasedAt_ = key->timestamp();
            released_ = true;
            return QObject::eventFilter(watched, event);
        }
        const bool repeat =
            key->isAutoRepeat() || (released_ && key->timestamp() == releasedAt_);
        released_ = false;
        if (repeat) {
            key->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool released_ = false;
    quint64 releasedAt_ = 0;
};

} // namespace

#include <cstdio>
#include <cstring>

namespace {

// Answered before Qt is set up: a script or a packager asks on a machine
// that may have no display at all.
bool askedForVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

const char *programName(const char *path)
{
    if (path == nullptr)
        return "ctrltool";
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

void endWithMainWindow(QApplication &application, QDialog &window)
{
    application.setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &QDialog::finished, &application, &QApplication::quit);
    window.installEventFilter(new HeldEscapeFilter(&window));
}

int finishControllerWork()
{
    // Touch reporting switched back on, a stored area, a test drive switched
    // back: what the user asked for reaches the controller before the
    // program ends, unless another program keeps it for too long.
    if (!ControllerThread::started())
        return 0;
    return ControllerThread::instance().finish();
}

int runProgram(int argc, char **argv, const MainWindowFactory &createWindow)
{
    if (askedForVersion(argc, argv)) {
        std::printf("%s %s\n", programName(argc > 0 ? argv[0] : nullptr), CTRL_PROGRAM_VERSION);
        return 0;
    }
    if (!setUpBackendFromArguments(argc, argv))
        return 2;
    if (replayChosen())
        leaveHistoryAlone();
    QApplication application(argc, argv);
    // A recording the user means to send to support that stops in the
    // middle is said where the user looks, not only on the diagnostic
    // output. Heard on the controller thread; shown on the GUI thread.
    setRecordingFailureReporter([](const std::string &problem) {
        const std::string text = problem + "; the recording stops here";
        diag("%s\n", text.c_str());
        QMetaObject::invokeMethod(
            qApp,
            [text] { QMessageBox::warning(nullptr, QStringLiteral("Recording"), QString::fromStdString(text)); },
            Qt::QueuedConnection);
    });
    SingleInstanceGuard guard;
    if (!guard.acquire())
        return 0;

    // The state record asks for the screen size when it is first built,
    // which happens inside the main window's construction.
    installQtDesktopSizeSource();
    {
        std::unique_ptr<QDialog> window = createWindow();
        centreOnDesktop(*window);
        endWithMainWindow(application, *window);
        window->show();
        application.exec();
        // The window's destruction waits for a firmware programming still in
        // progress; closing only hid it.
    }
    finishControllerWork();
    guard.release();
    std::string problem;
    if (!finishRecording(problem))
        diag("%s\n", problem.c_str());
    return 0;
}
