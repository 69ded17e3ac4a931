/*
 * Turns controller state into what the status area shows: rate text, the USB image and why no
 * controller is shown. It also resets the shared state when a controller is lost.
 */
#include "app/StatusShown.h"

#include "sharing/ControllerSnapshot.h"
#include "link/ControllerState.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QString>

#include <cerrno>

// True from 1.5 on: 1.4 gives false, while 1.5 and 2.0 give true.
bool firmwareHasUart(int major, int minor) { return major > 1 || (major == 1 && minor > 4); }

// Only these fields are cleared; every other field of the state keeps its last value.
void forgetLostController(ControllerState &state)
{
    state.connected = 0;
    state.touchPoints = 0;
    state.fwMajor = 0;
    state.fwMinor = 0;
    state.txChannels = 0;
    state.rxChannels = 0;
    state.fps = 0;
    state.updateStatus = StatusIdle;
}

QString reportRateText(const ControllerSnapshot &state)
{
    if (state.connected)
        return QString::number(state.fps) + QCoreApplication::translate("MainDialog", " FPS");
    return QCoreApplication::translate("MainDialog", "N/A");
}

QPixmap usbStateImage(const ControllerSnapshot &state)
{
    return QPixmap(state.connected ? QStringLiteral(":/USB/USB_ACTIVE")
                                   : QStringLiteral(":/USB/USB_INACTIVE"));
}

QString controllerAbsenceText(const ControllerSnapshot &state, int refusedError, bool replaying)
{
    if (state.connected)
        return QString();
    // Replay is tested before the error, so an earlier refused open does not show while a
    // recording plays.
    if (replaying)
        return QCoreApplication::translate(
            "MainDialog", "The recording being replayed holds no controller from here on: the "
                          "replay has ended. No USB device is used while replaying.");
    // Both errno values mean opening the device was refused for this user; any other error, or
    // none, gets the not-found text.
    if (refusedError == EACCES || refusedError == EPERM)
        return QCoreApplication::translate(
            "MainDialog", "A controller is connected, but this user may not open it. Install the "
                          "udev rule 70-ctrltool.rules, then unplug and plug it in again.");
    return QCoreApplication::translate(
        "MainDialog", "No controller found. Is it plugged in, and the udev rule 70-ctrltool.rules "
                      "installed? After installing the rule, unplug and plug it in again.");
}
