#include "app/ProgramEntry.h"

#include "app/QtDesktop.h"
#include "app/SingleInstanceGuard.h"
#include "link/BackendChoice.h"

#include <QApplication>
#include <QDialog>

void endWithMainWindow(QApplication &application, QDialog &window)
{
    application.setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &QDialog::finished, &application, &QApplication::quit);
}

int runProgram(int argc, char **argv, const MainWindowFactory &createWindow)
{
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
    guard.release();
    return 0;
}
