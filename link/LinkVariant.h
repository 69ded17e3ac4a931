#pragma once

#include <string>

// What the two programs print while they search for the controller. Each
// program variant links its own definitions.

// After a matched vendor interface was opened again for reading and
// writing; `errorNumber` is the system's error when that failed.
void announceReopen(bool opened, int errorNumber);
// When the enumeration hands back a handle for `path`.
void announceFound(const std::string &path);
