#pragma once

#include "link/ControllerState.h"

#include <cstdint>
#include <vector>

// One picture of a sensor view: the frame bytes, the shape they were read
// for and the touches read with them, copied out of the controller record by
// the job that read them. The view keeps the newest one it was handed and
// paints only from it, so a picture never mixes two reads, and nothing the
// controller thread writes later can change it.
struct SensorFrame {
    int columns = 0;  // TX electrodes
    int rows = 0;     // RX electrodes of the frame's kind
    std::vector<std::uint8_t> bytes;
    std::vector<TouchPoint> touches;
};

// For the controller thread's jobs, right after the frame and the touches
// were read into `state`. A shape whose bytes would not fit the record's
// frame buffer comes with no bytes; the views then draw no cells.
// The raw frame (and the test frames): TX x RX bytes, column by column.
SensorFrame copyRawFrame(const ControllerState &state);
// The threshold frame: TX + 1 blocks of RX + 2 bytes, borders included.
SensorFrame copyThresholdFrame(const ControllerState &state);
