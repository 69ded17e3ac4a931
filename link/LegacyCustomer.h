#pragma once

#include <string>

class ControllerState;

// The legacy program's own reading of "kvctrl.conf" for the customer word:
// the key "customer" exactly, lines of at most 49 characters, spaces (only)
// trimmed and trailing ",;" dropped; `customer` becomes "_" + the value, cut
// to the 28 characters its field can hold.
void readLegacyCustomer(ControllerState &state, const std::string &path = "kvctrl.conf");

// "KVBR1" followed by `customer` when it begins with "_".
std::string legacyFirmwareNameFor(const std::string &customer);
