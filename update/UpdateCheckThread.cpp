#include "update/UpdateCheckThread.h"

#include "transport/ControllerKind.h"
#include "sharing/ControllerSnapshot.h"
#include "link/ControllerState.h"
#include "update/VersionCheck.h"

#include <string>

namespace {
bool isCheckable(const ControllerSnapshot &state)
{
    const bool knownProduct = state.productCode >= 1 && state.productCode <= 4;
    return (knownProduct && state.connected) || isLoaderKind(state.kind);
}
} // namespace

void UpdateCheckThread::work()
{
    // The server's reply goes through the record's server buffers, which
    // only the firmware server client uses; a check never runs beside an
    // update, whose button only a finished check offers.
    ControllerState &state = ControllerState::instance();
    const unsigned connection = connection_;
    verdictDropped_ = false;

    const bool checkable = isCheckable(controller_);
    const std::string &productLine = controller_.productLine;
    const std::string &productRelease = controller_.productRelease;
    const std::string &firmwareName = controller_.firmwareName;
    const std::int32_t fwMajor = controller_.fwMajor;
    const std::int32_t fwMinor = controller_.fwMinor;

    std::int32_t verdict = StatusNoProduct;
    if (checkable)
        verdict = checkServerVersion(state, productLine, productRelease, firmwareName, fwMajor,
                                     fwMinor, &abandoned_);

    verdict_ = verdict;
    if (connection_ != connection)
        verdictDropped_ = true;
    emit done();
}

#include "moc_UpdateCheckThread.cpp"
