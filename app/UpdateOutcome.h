#pragma once

#include <cstdint>

struct UpdateOutcome;
class QPushButton;

// How both programs' windows tell the end of a version check and of a
// firmware update. The texts are the main window's (translation context
// "MainDialog").

// Shows a finished version check's verdict (an updateStatus code) on the
// update button.
void showCheckVerdict(QPushButton &updateButton, std::int32_t verdict);

// Tells how a firmware update ended: a warning box for a failure, then the
// button's text, which changes only once the box is closed. The button is
// left disabled.
void showUpdateOutcome(QPushButton &updateButton, const UpdateOutcome &outcome);
