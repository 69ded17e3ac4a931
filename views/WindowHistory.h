#pragma once

#include "history/HistoryEntry.h"

#include <functional>

class ControllerState;

// Appends one of the window's entries to the station history without the
// GUI thread reading the record or waiting on the file: the append is a
// write posted to the controller thread (which also finishes it when the
// program ends). There the program name, the controller's ID, its firmware
// name and its version fill whatever the entry leaves empty, and `fill`
// adds what only the record knows. A history that cannot take the entry
// says so on the diagnostic output; the window goes on.
using HistoryFill = std::function<void(HistoryEntry &, const ControllerState &)>;
void recordFromWindow(HistoryEntry entry, HistoryFill fill = {});
