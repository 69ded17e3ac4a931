#pragma once

class QApplication;

#include <functional>
#include <memory>

#include <QDialog>

// The program's start and end, shared by every variant: application object,
// single-instance guard, the main window built by `createWindow`, centred on
// the primary screen, shown, and the event loop. Returns 0, also when another copy
// already runs in this session (that case brings the running copy's window
// forward, and with --device asks it to switch); 2 when --record or --replay
// cannot be followed (BackendChoice.h).
using MainWindowFactory = std::function<std::unique_ptr<QDialog>()>;
// The program ends when its main window closes, and only then: Qt's own
// rule (quit when the last visible window closes) fires from any dialog's
// done() while the main window is hidden, or when a window manager or an
// accessibility tool closes a view behind the program's back. Nor does an
// Escape held down in a view: its first press closes the view, and the
// keyboard's repeats then reach the main window, which has the focus again.
void endWithMainWindow(QApplication &application, QDialog &window);

// The program's end path once its windows are gone: the controller thread
// drops the reads still queued and sends the writes already asked for, for
// at most a few seconds. Returns how many were not sent.
int finishControllerWork();

// Shows, raises and activates `window` for a second start of the program;
// "active" when the window system made it the active window within a
// second, "shown" otherwise.
QByteArray bringForward(QWidget &window);

// `guardName` names the one-copy guard (SingleInstanceGuard.h): programs
// with the same name exclude each other within a desktop session.
int runProgram(int argc, char **argv, const MainWindowFactory &createWindow,
               const char *guardName = "ctrltool");
