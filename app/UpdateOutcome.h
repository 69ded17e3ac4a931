#pragma once

class ControllerState;
class QPushButton;
class UpdateCheckThread;

// How both programs' windows tell the end of a version check and of a
// firmware update. The texts are the main window's (translation context
// "MainDialog").

// Shows a finished version check's verdict on the update button. A verdict
// dropped because its connection went is not shown; if the present
// connection asked for a check meanwhile, that request found the thread
// busy, so the check is started now.
void showCheckVerdict(QPushButton &updateButton, UpdateCheckThread &check,
                      const ControllerState &state);

// Tells how a firmware update ended: a warning box for a failure, then the
// button's text, which changes only once the box is closed. The button is
// left disabled.
void showUpdateOutcome(QPushButton &updateButton, const ControllerState &state);
