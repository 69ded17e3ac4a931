#include "update/UpdateThread.h"

#include "link/ControllerState.h"
#include "link/FirmwareProgramming.h"
#include "update/FetchFirmware.h"

void UpdateThread::run()
{
    programFirmware(ControllerState::instance(), fetchFirmware);
    emit done();
}
