#pragma once

#include "link/ControllerState.h"

#include <cstddef>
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

// The cell values the views paint and the exports write. A frame holds its
// cells when it has a shape and bytes for all of it; the cell accessors
// expect one that does, with tx below `columns` and rx below `rows`.
//
// Raw and test frames: the unsigned byte of each crossing.
inline bool holdsRawCells(const SensorFrame &frame)
{
    return frame.columns > 0 && frame.rows > 0 &&
           static_cast<long long>(frame.columns) * frame.rows <=
               static_cast<long long>(frame.bytes.size());
}
inline int rawCell(const SensorFrame &frame, int tx, int rx)
{
    return frame.bytes[static_cast<std::size_t>(tx) * static_cast<std::size_t>(frame.rows) +
                       static_cast<std::size_t>(rx)];
}

// Threshold frames: a small signed count per crossing. Block 0 and the
// first and last byte of every block are the frame's border cells, which
// belong to no electrode.
inline bool holdsThresholdCells(const SensorFrame &frame)
{
    return frame.columns > 0 && frame.rows > 0 &&
           static_cast<long long>(frame.columns + 1) * (frame.rows + 2) <=
               static_cast<long long>(frame.bytes.size());
}
inline int thresholdCell(const SensorFrame &frame, int tx, int rx)
{
    const std::size_t stride = static_cast<std::size_t>(frame.rows) + 2;
    return static_cast<std::int8_t>(
        frame.bytes[(static_cast<std::size_t>(tx) + 1) * stride + static_cast<std::size_t>(rx) + 1]);
}
