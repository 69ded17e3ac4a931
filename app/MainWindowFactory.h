#pragma once

#include <memory>

#include <QDialog>

// The main window of the variant this program was linked with; each
// variant's window library defines it.
std::unique_ptr<QDialog> createMainWindow();
