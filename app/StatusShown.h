#pragma once

class ControllerState;
struct ControllerSnapshot;
class QPixmap;
class QString;

// What both programs' windows show of the controller's status, and how often
// they ask for it. The texts are the main window's (translation context
// "MainDialog").

// The status is read once a second; a firmware update pauses the poll and
// starts it again at the same pace.
constexpr int kStatusPollIntervalMs = 1000;

// Firmware up to 1.4 has no customer UART protocols.
bool firmwareHasUart(int major, int minor);

// A controller that stopped answering takes its figures with it: nothing it
// reported may be shown as if it were still there, and a firmware check or
// update it was part of is over.
void forgetLostController(ControllerState &state);

// The report rate: "<n> FPS" while connected, "N/A" without a controller.
QString reportRateText(const ControllerSnapshot &controller);

// The Settings tab's USB picture, lit while a controller is connected.
QPixmap usbStateImage(const ControllerSnapshot &controller);

// What the Settings tab says beside the USB picture while no controller
// answers: that none was found and what to check, or, when the system
// refused this user the controller (`refusedError` EACCES or EPERM), that it
// is there but locked. Empty once a controller answers: the window then
// looks as it always did. A replay (`replaying`) reached no USB device at
// all: its silence is the recording's end, nothing to plug in or install.
QString controllerAbsenceText(const ControllerSnapshot &controller, int refusedError, bool replaying);
