#pragma once

#include "views/SensorFrame.h"

#include <string>

// A frame as comma-separated text: one line per RX electrode, one integer
// per TX electrode, the values the views paint their cells from, every line
// ended by "\n". A frame that does not hold its cells gives empty text.
//
// Raw and test frames: 0..255.
std::string rawFrameCsv(const SensorFrame &frame);
// Threshold frames: the signed counts, borders left out.
std::string thresholdFrameCsv(const SensorFrame &frame);
