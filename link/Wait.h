#pragma once

#include <functional>

// The fixed waits of the firmware programming go through here, so emulated
// runs can take no time while one real-time test proves the real waits.
void waitMs(int ms);
using WaitFunction = std::function<void(int ms)>;
// An empty function restores the real sleep.
void setWaitFunction(WaitFunction wait);
