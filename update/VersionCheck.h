#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class ControllerState;

// Asks the firmware server for the newest firmware of a product and judges
// the version the controller runs against it: StatusNewFirmware when the
// server has another one (newer or older: either is offered),
// StatusUpToDate, or StatusNetworkError when the server could not tell;
// StatusServerNotSetUp, with nothing sent, when no server is configured.
// The server's version is left in serverMajor and serverMinor. Setting
// `abandon` ends the request early, as a network error.
std::int32_t checkServerVersion(ControllerState &state, const std::string &productLine,
                                const std::string &productRelease,
                                const std::string &firmwareName, std::int32_t fwMajor,
                                std::int32_t fwMinor,
                                const std::atomic<bool> *abandon = nullptr);
