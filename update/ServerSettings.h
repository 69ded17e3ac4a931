#pragma once

#include "update/FirmwareTrailer.h"

#include <functional>
#include <string>

// Where the firmware server is and how we log in. Looked up at every
// request in "kvctrl.conf" as loadServerSettings read it; an empty or
// missing value takes the default.
struct ServerSettings {
    std::string host;     // FW_SERVER_HOST, a host name with an optional ":port"
    std::string user;     // FW_SERVER_USER
    std::string password; // FW_SERVER_PASSWORD; never printed
    std::string caFile;   // FW_SERVER_CA_FILE: PEM authorities to trust instead of the system's
};

extern const char *const kDefaultServerUser;

ServerSettings readServerSettings();

// Whether FW_SERVER_HOST names a server. There is no default: a program
// nobody pointed at a server asks nobody, and says so.
bool firmwareServerConfigured();

// Reads "kvctrl.conf" now, unless something already did. Each program reads
// it once at start-up on the GUI thread, before the controller thread and
// the check thread run: what the file says then holds for every request of
// the run, whichever thread makes it.
void loadServerSettings();

// FW_IMAGE_MARKER: the marker of the image trailer as 32 hexadecimal digits.
// Missing or empty: the placeholder. Any other text that is not a marker
// also gives the placeholder, and a diagnostic line says so.
TrailerMarker readImageMarker();

// Settings lookup for tests; an empty function restores the settings file.
using SettingsLookup = std::function<std::string(const std::string &key)>;
void setServerSettingsLookup(SettingsLookup lookup);

// A server that accepts the connection and then goes quiet must not hold
// the worker (and with it the stopped status poll) for ever.
struct StallLimits {
    long connectTimeoutSeconds = 30;
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 60;
    // Nor may one that trickles just fast enough: each request has its
    // whole time, the image's sized for a slow line.
    long versionCheckLimitMs = 60 * 1000;
    long imageLimitMs = 10 * 60 * 1000;
};
StallLimits stallLimits();
void setStallLimits(const StallLimits &limits);
