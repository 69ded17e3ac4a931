/*
 * Runs a VERSION request under the server-exchange lock and compares the scanned version with the
 * controller's major and minor, which must match exactly.
 */
#include "update/VersionCheck.h"

#include "link/ControllerState.h"
#include "update/ServerRequest.h"
#include "update/ServerSettings.h"

std::int32_t checkServerVersion(ControllerState &state, const std::string &productLine,
                                const std::string &productRelease,
                                const std::string &firmwareName, std::int32_t fwMajor,
                                std::int32_t fwMinor, const std::atomic<bool> *abandon)
{
    // Tested before the lock is taken, so an unconfigured program never waits behind another
    // exchange.
    if (!firmwareServerConfigured())
        return StatusServerNotSetUp;
    std::lock_guard<std::mutex> exchange(serverExchangeMutex());
    // Preset because a reply with no version leaves these fields untouched. That case, like a
    // parsed major of 0, fails the test below as a network error.
    state.serverMajor = -1;
    state.serverMinor = -1;
    const int result = serverRequest(state, "VERSION", productLine, productRelease, firmwareName,
                                     abandon);
    if (result != 0 || state.serverMajor <= 0)
        return StatusNetworkError;
    if (state.serverMajor == fwMajor && state.serverMinor == fwMinor)
        return StatusUpToDate;
    return StatusNewFirmware;
}
