#pragma once

struct ControllerSnapshot;
struct UpdateOutcome;

// The window's firmware update in the station history: the version shown
// before it, and on success the version the server offered, which is what
// was programmed (the window does not wait for the controller's restart to
// read it back). Returns at once; the append runs on the controller thread.
void recordUpdateInHistory(const UpdateOutcome &outcome, const ControllerSnapshot &before);
