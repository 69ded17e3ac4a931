#pragma once

#include "cli/CliContext.h"
#include "cli/CliRequest.h"

#include <cstdint>
#include <string>
#include <vector>

class ControllerState;

// update [--file IMAGE]: programs firmware from the firmware server, as the
// window does, or from an image file.
int runUpdate(const CliRequest &request, const CliContext &context);

// The image carries no product of its own, so its file name must say whose
// it is: the controller's firmware name (KVBR2, KVBR2_SHOP with a customer
// word), as the firmware server is asked about it, followed by anything but
// a letter, a digit or "_" ("KVBR2-1.6.bin", "/images/KVBR2.bin"; not
// "KVBR21.bin", and not "KVBR2_SHOP.bin" for a KVBR2 without a customer).
// Only the name after the last "/" counts.
bool imageNameFits(const std::string &path, const std::string &firmwareName);

// Why a programming ended as it did, from updateStatus and updateDetail:
// the window's message with its detail number, what it means, and both
// codes.
std::string updateFailureText(const ControllerState &state);
