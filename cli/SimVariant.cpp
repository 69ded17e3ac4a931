#include "cli/ProgramVariant.h"

#include "settings/SettingsFile.h"
#include "sim/SimBackend.h"

#include <cstdio>

// The simulated twin leaves what the simulated controller was sent where
// "ctrlsim.conf" asks (SIM_REQUEST_LOG=FILE): every set-feature report, in
// order, as a line of 128 hexadecimal digits. A script (or a test) sees what
// a run sent, and that a refused input sent nothing: the file is written
// even when empty.
void afterCommand()
{
    const std::string path = SettingsFile("ctrlsim.conf").value("SIM_REQUEST_LOG");
    if (path.empty())
        return;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "SIM_REQUEST_LOG %s cannot be written\n", path.c_str());
        return;
    }
    for (const SimReport &report : simController().setFeatureLog()) {
        for (const std::uint8_t byte : report)
            std::fprintf(file, "%02X", byte);
        std::fputc('\n', file);
    }
    std::fclose(file);
}
