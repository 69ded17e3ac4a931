#include "update/UpdateThread.h"

#include "link/ControllerState.h"
#include "link/ControllerThread.h"
#include "link/FirmwareProgramming.h"
#include "update/FetchFirmware.h"

void UpdateThread::run()
{
    UpdateOutcome outcome;
    ControllerThread::instance().runAndWait([&outcome] {
        ControllerState &state = ControllerState::instance();
        programFirmware(state, fetchFirmware);
        outcome.status = state.updateStatus;
        outcome.detail = state.updateDetail;
        outcome.firmwareName = state.firmwareName();
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
    }
    emit done();
}
