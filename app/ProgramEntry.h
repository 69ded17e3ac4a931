#pragma once

#include <functional>
#include <memory>

#include <QDialog>

// The program's start and end, shared by every variant: application object,
// single-instance guard, the main window built by `createWindow`, centred on
// the desktop, shown, and the event loop. Always returns 0, also when another
// copy already runs (that case shows nothing at all).
using MainWindowFactory = std::function<std::unique_ptr<QDialog>()>;
int runProgram(int argc, char **argv, const MainWindowFactory &createWindow);
