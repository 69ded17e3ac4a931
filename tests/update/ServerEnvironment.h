#pragma once

#include "tests/update/FirmwareServer.h"

// The one test firmware server of this test program, started before the
// first test and stopped after the last.
FirmwareServer &testServer();
