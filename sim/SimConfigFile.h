#pragma once

#include "sim/SimConfig.h"

#include <string>
#include <vector>

// Reads a simulated controller's description from a file in the syntax of
// kvctrl.conf (KEY=VALUE lines). Missing keys and values that do not parse
// keep the defaults of SimConfig, so a missing file gives the default device.
//
//   SIM_PRODUCT         KVM | KVA | KVB
//   SIM_MODE            application | loader | loaderfixed
//   SIM_FIXED_LOADER    1: EnterLoader leads to the 0x5001 loader
//   SIM_FIRMWARE        major.minor, e.g. 1.5
//   SIM_NEXT_FIRMWARE   version after a successful programming, e.g. 1.6
//   SIM_ID              identification digits
//   SIM_UART            UART protocol code
//   SIM_TOUCH_POINTS    simultaneous touch points
//   SIM_FPS             report rate
//   SIM_LOADER_VERSION  the loader's ReadVersion text
//   SIM_TOUCHES         moving | x,y;x,y;...  (0..4095)
//   SIM_BROKEN_TX       TX electrode that fails the sensor test
//   SIM_UNPLUG_MS       unplug this long after start
//   SIM_REPLUG_MS       plug back in this long after start
//   SIM_LATENCY_US      time each transfer takes
//   SIM_CONTROLLERS     how many controllers are attached (1..16, default 1)
SimConfig loadSimConfig(const std::string &path);

// Every controller the file describes (SIM_CONTROLLERS of them): alike but
// for the ID and the interfaces, the k-th (from 0) with ID SIM_ID + k.
std::vector<SimConfig> loadSimConfigs(const std::string &path);

// The decimal number `digits` + k, as many digits at least.
std::string simIdPlus(const std::string &digits, int k);
