#pragma once

#include "sim/SimController.h"

#include <string>
#include <vector>

// What the simulated controllers were sent, where "ctrlsim.conf" asks for it
// (SIM_REQUEST_LOG=FILE): every set-feature report, in order, as a line of
// 128 hexadecimal digits. The file is written even when nothing was sent, so
// a script sees that a refused input sent nothing. The first controller's
// requests go to FILE, the k-th's (from 0) to FILE.k.
void writeSimRequestLogs(const std::string &path, const std::vector<SimController *> &controllers);
