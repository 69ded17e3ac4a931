#include "app/ProgramEntry.h"

#include "app/ControllerChooser.h"
#include "app/QtDesktop.h"
#include "app/SingleInstanceGuard.h"
#include "app/StopSignals.h"
#include "dialogs/HeldEscape.h"
#include "history/HistoryPlace.h"
#include "transport/BackendChoice.h"
#include "sharing/ControllerThread.h"
#include "transport/Diagnostics.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QWindow>

#include <csignal>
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

bool askedForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

void printUsage(const char *program)
{
    std::printf(
        "Usage: %s [--device PATH|ID] [--record FILE | --replay FILE [--replay-speed N]]\n"
        "       [Qt options]\n"
        "\n"
        "The window for the USB touch controller: its status and settings, the raw\n"
        "sensor and threshold views, the touch area calibration and firmware updates.\n"
        "\n"
        "Options:\n"
        "  --device PATH|ID    show the controller with this hidraw path or ID when\n"
        "                      several are attached; a copy already running switches\n"
        "                      to it\n"
        "  --record FILE       write every exchange with the controller into FILE\n"
        "  --replay FILE       answer from FILE instead of a controller\n"
        "  --replay-speed N    keep the recorded pauses, N times as fast (0.01 to 1000)\n"
        "  --version           print the program's name and version\n"
        "  -h, --help          print this text\n"
        "\n"
        "Other arguments go to Qt (-platform, -display, -style...). Only one copy runs\n"
        "per desktop session: a second start brings the first one's window forward.\n",
        program);
}

// The controller a start names with `--device PATH|ID` (or `--device=`),
// empty when none.
QString namedDevice(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--device") == 0 && i + 1 < argc)
            return QString::fromLocal8Bit(argv[i + 1]);
        if (std::strncmp(argv[i], "--device=", 9) == 0)
            return QString::fromLocal8Bit(argv[i] + 9);
    }
    return {};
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
    ignoreHeldEscape(window);
}

QByteArray bringForward(QWidget &window)
{
    // A window closed during an update is only hidden; a minimised one is
    // brought back to its size.
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    // X takes a focus request only when it is stamped later than the last
    // change of focus, and Qt stamps it with the newest event time it has
    // seen: in a window that sat idle while the user clicked elsewhere, an
    // older one. A property change of our own comes back with the server's
    // present time.
    const QString title = window.windowTitle();
    window.setWindowTitle(title + QLatin1Char(' '));
    window.setWindowTitle(title);
    QElapsedTimer stamped;
    stamped.start();
    while (stamped.elapsed() < 60) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
    // QWidget::activateWindow() asks nothing of the window system while
    // Qt's focus window still names this one, as it can after another
    // program took the focus; the window's own request always goes out.
    if (QWindow *handle = window.windowHandle())
        handle->requestActivate();
    else
        window.activateWindow();
    // Activation is the window system's answer, not ours: wait a moment for
    // it, so the second start (and a test) hears whether it came.
    QElapsedTimer waited;
    waited.start();
    while (!window.isActiveWindow() && waited.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(10);
    }
    return window.isActiveWindow() ? QByteArrayLiteral("active") : QByteArrayLiteral("shown");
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

int runProgram(int argc, char **argv, const MainWindowFactory &createWindow, const char *guardName)
{
    if (askedForHelp(argc, argv)) {
        printUsage(programName(argc > 0 ? argv[0] : nullptr));
        return 0;
    }
    if (askedForVersion(argc, argv)) {
        std::printf("%s %s\n", programName(argc > 0 ? argv[0] : nullptr), CTRL_PROGRAM_VERSION);
        return 0;
    }
    // A file size limit fails a recording's or the history's write as a
    // full disk does instead of killing the window with the user's work.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before any thread starts, so none of them is ever interrupted.
    holdStopSignals();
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
    SingleInstanceGuard guard(QString::fromLatin1(guardName));
    const QString device = namedDevice(argc, argv);
    if (!guard.acquire()) {
        // The copy already running is the user's window: bring it forward
        // rather than ending with nothing to see. Its silence (still
        // starting, or stuck) changes nothing about this start's status.
        guard.askHolderToComeForward(device);
        return 0;
    }

    // The state record asks for the screen size when it is first built,
    // which happens inside the main window's construction.
    installQtDesktopSizeSource();
    {
        std::unique_ptr<QDialog> window = createWindow();
        centreOnScreen(*window);
        endWithMainWindow(application, *window);
        const CloseOnStopSignal closeOnSignal(*window);
        QDialog *shown = window.get();
        // A window that talks to one of several controllers lets the user
        // (or --device, now or from a second start) choose it.
        auto *chooser = shown->findChild<ControllerChooser *>();
        if (chooser != nullptr && !device.isEmpty())
            chooser->choose(device);
        guard.listen([shown, chooser](const QString &named) {
            if (chooser != nullptr && !named.isEmpty())
                chooser->choose(named);
            return bringForward(*shown);
        });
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
