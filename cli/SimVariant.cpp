#include "cli/ProgramVariant.h"

#include "settings/SettingsFile.h"
#include "sim/SimBackend.h"
#include "sim/SimRequestLog.h"

// The simulated twin leaves what the simulated controller was sent where
// "ctrlsim.conf" asks (SIM_REQUEST_LOG=FILE), so a script (or a test) sees
// what a run sent.
void afterCommand()
{
    const std::string path = SettingsFile("ctrlsim.conf").value("SIM_REQUEST_LOG");
    if (path.empty())
        return;
    writeSimRequestLogs(path, simControllers());
}
