#pragma once

#include "sim/SimController.h"

// The simulated controller of a program linked with the simulated backend
// (ctrl_hid_sim). Built on first use from "ctrlsim.conf" in the working
// directory; hidBackend() returns the same object.
SimController &simController();

// All the controllers "ctrlsim.conf" attaches (SIM_CONTROLLERS), the first
// being simController(). With more than one, hidBackend() lists them all.
const std::vector<SimController *> &simControllers();
