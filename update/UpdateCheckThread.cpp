#include "update/UpdateCheckThread.h"

#include "link/ControllerKind.h"
#include "link/ControllerState.h"
#include "update/ServerRequest.h"

#include <string>

namespace {
bool isCheckable(const ControllerState &state)
{
    const bool knownProduct = state.productCode >= 1 && state.productCode <= 4;
    return (knownProduct && state.connected) || isLoaderKind(state.kind);
}
} // namespace

void UpdateCheckThread::run()
{
    ControllerState &state = ControllerState::instance();
    const unsigned connection = connection_;
    verdictDropped_ = false;

    // Taken at once, while the poll that started the check is still on its
    // way out: the request then works on its own copies, whatever the next
    // polls write into the record.
    const bool checkable = isCheckable(state);
    const std::string productLine = state.productLine;
    const std::string productRelease = state.productRelease;
    const std::string firmwareName = state.firmwareName();
    const std::int32_t fwMajor = state.fwMajor;
    const std::int32_t fwMinor = state.fwMinor;

    std::int32_t verdict = StatusNoProduct;
    if (checkable) {
        state.serverMajor = -1;
        state.serverMinor = -1;
        const int result =
            serverRequest(state, "VERSION", productLine, productRelease, firmwareName);
        if (result != 0 || state.serverMajor <= 0)
            verdict = StatusNetworkError;
        else if (state.serverMajor == fwMajor && state.serverMinor == fwMinor)
            verdict = StatusUpToDate;
        else
            verdict = StatusNewFirmware; // older or newer: either is offered
    }

    if (connection_ == connection)
        state.updateStatus = verdict;
    else
        verdictDropped_ = true;
    emit done();
}
