#include "app/ProgramEntry.h"

#include "app/QtDesktop.h"
#include "app/SingleInstanceGuard.h"
#include "link/ControllerThread.h"

#include <QApplication>
#include <QDialog>

void endWithMainWindow(QApplication &application, QDialog &window)
{
    application.setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &QDialog::finished, &application, &QApplication::quit);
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
