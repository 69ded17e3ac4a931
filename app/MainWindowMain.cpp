/*
 * Supplies the program's main window: a new MainDialog, owned by whoever calls createMainWindow.
 */
#include "app/MainDialog.h"
#include "app/MainWindowFactory.h"

std::unique_ptr<QDialog> createMainWindow() { return std::make_unique<MainDialog>(); }
