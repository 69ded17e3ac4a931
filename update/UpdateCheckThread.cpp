#include "update/UpdateCheckThread.h"

#include "link/ControllerKind.h"
#include "link/ControllerState.h"
#include "update/ServerRequest.h"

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

    std::int32_t verdict = StatusNoProduct;
    if (isCheckable(state)) {
        state.serverMajor = -1;
        state.serverMinor = -1;
        const int result = serverRequest(state, "VERSION", state.productLine,
                                         state.productRelease, state.firmwareName());
        if (result != 0 || state.serverMajor <= 0)
            verdict = StatusNetworkError;
        else if (state.serverMajor == state.fwMajor && state.serverMinor == state.fwMinor)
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
