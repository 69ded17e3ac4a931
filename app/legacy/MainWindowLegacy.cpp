/*
 * Builds the legacy MainDialog as the main window, owned by the caller.
 */
#include "app/MainWindowFactory.h"
#include "app/legacy/MainDialog.h"

std::unique_ptr<QDialog> createMainWindow() { return std::make_unique<MainDialog>(); }
