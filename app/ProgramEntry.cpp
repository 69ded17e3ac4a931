#include "app/ProgramEntry.h"

#include "app/QtDesktop.h"
#include "app/SingleInstanceGuard.h"
#include "dialogs/HeldEscape.h"
#include "link/BackendChoice.h"
#include "link/ControllerThread.h"

#include <QApplication>
#include <QDialog>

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
    ignoreHeldEscape(window);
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
    QApplication application(argc, argv);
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
    return 0;
}
