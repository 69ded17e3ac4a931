#pragma once

#include "transport/ControllerKind.h"

// The main program's numbering of the controller's modes.
enum MainKind : std::uint8_t {
    MainKindLoader = 9,        // loader, answers ReadVersion
    MainKindLoaderFixed = 10,  // loader that cannot be asked; it is always a KVB R2
    MainKindApplication = 11,
};
