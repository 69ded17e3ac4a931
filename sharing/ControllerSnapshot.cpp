/*
 * Copies the controller thread's record of the controller, field by field, into a plain value that
 * windows can keep and show after the job ends.
 */
#include "sharing/ControllerSnapshot.h"

#include "link/ControllerState.h"

// Call on the controller thread, which alone reads the record while it runs.
ControllerSnapshot snapshotOf(const ControllerState &state)
{
    ControllerSnapshot s;
    s.connected = state.connected;
    s.kind = state.kind;
    s.productCode = state.productCode;
    s.usbEnabled = state.usbEnabled;
    s.touchPoints = state.touchPoints;
    s.fwMajor = state.fwMajor;
    s.fwMinor = state.fwMinor;
    s.txChannels = state.txChannels;
    s.rxChannels = state.rxChannels;
    s.rxChannelsR = state.rxChannelsR;
    s.threshold = state.threshold;
    s.foilSize = state.foilSize;
    s.layout = state.layout;
    s.fps = state.fps;
    s.filter = state.filter;
    s.uartMode = state.uartMode;
    s.edgeEnable = state.edgeEnable;
    s.edgeLeft = state.edgeLeft;
    s.edgeRight = state.edgeRight;
    s.edgeTop = state.edgeTop;
    s.edgeBottom = state.edgeBottom;
    s.productLine = state.productLine;
    s.productRelease = state.productRelease;
    // Taken from a method of the record rather than a field, and kept as a string.
    s.firmwareName = state.firmwareName();
    return s;
}
