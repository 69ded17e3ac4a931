#pragma once

#include "link/FeatureReport.h"

class ControllerState;

// The status block fields both programs read: versions, electrode counts,
// touch settings, frame-ready flag, touch area, filter and UART protocol.
void decodeStatusCore(const FeatureReport &reply, ControllerState &state);
