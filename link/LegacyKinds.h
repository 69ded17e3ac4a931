#pragma once

#include "transport/ControllerKind.h"

// The legacy program's numbering of the controller's modes: it knows one
// loader and counts the application as 10.
enum LegacyKind : std::uint8_t {
    LegacyKindLoader = 9,
    LegacyKindApplication = 10,
};
