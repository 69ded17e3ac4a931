#pragma once

#include "transport/HidBackend.h"

// The backend the link talks through. It is the one the program was linked
// with (hidBackend()) unless a run chose another at start: a replay instead
// of the controller, or a recorder around it.
HidBackend &chosenHidBackend();

// `backend` from now on; nullptr goes back to the linked one. Chosen before
// the link's first call, or between runs in a test; the caller keeps
// `backend` alive while it is chosen.
void chooseHidBackend(HidBackend *backend);
