#pragma once

#include "sim/SimController.h"

#include <string>
#include <vector>

// Puts the process-wide singletons back to a fresh start: the link closed,
// the state record at its initial values (screen 1920 x 1080), the real-time
// waits replaced by none, diagnostic lines captured, and the simulated
// controller rebuilt from `config`.
void resetWorld(const SimConfig &config = SimConfig{});

// Diagnostic lines printed since the last resetWorld().
const std::vector<std::string> &capturedDiagLines();
