#pragma once

// The built-in images live in a static library, whose resource registration
// the linker would drop unless something refers to it. Windows call this
// before they load ":/ICO/..." or ":/USB/..."; calling it again is harmless.
void initAppResources();
