#pragma once

#include <string>

class ControllerState;

// What the two programs print while they search for the controller. Each
// program variant links its own definitions.

// After a matched vendor interface was opened again for reading and
// writing; `errorNumber` is the system's error when that failed.
void announceReopen(bool opened, int errorNumber);
// When the enumeration hands back a handle for `path`.
void announceFound(const std::string &path);

// The last step of building the state record: where `customer` comes from.
void loadCustomerSetting(ControllerState &state);

// Whether a successful firmware update drops the link, so the next command
// enumerates and meets the controller in its new mode.
bool closeLinkAfterUpdate();
