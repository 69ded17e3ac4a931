#include "update/UpdateThread.h"

#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/FirmwareProgramming.h"
#include "update/FetchFirmware.h"

void UpdateThread::work()
{
    UpdateOutcome outcome;
    // One job, so the lock between programs covers the whole programming.
    // Cancelled for this thread (the window closed) while it waits for
    // another program, it never starts.
    ControllerThread::instance().runAndWait(this, [this, &outcome] {
        ControllerState &state = ControllerState::instance();
        programFirmware(state, fetchFirmware,
                        [this](ProgrammingStage stage, int done, int total) {
                            emit progress(static_cast<int>(stage), done, total);
                        });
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

#include "moc_UpdateThread.cpp"
