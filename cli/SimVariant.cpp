#include "cli/ProgramVariant.h"

#include "settings/SettingsFile.h"
#include "sim/SimBackend.h"

#include <cstdio>

// The simulated twin leaves what the simulated controller was sent where
// "ctrlsim.conf" asks (SIM_REQUEST_LOG=FILE): every set-feature report, in
// order, as a line of 128 hexadecimal digits. A script (or a test) sees what
// a run sent, and that a refused input sent nothing: the file is written
// even when empty. With several controllers (SIM_CONTROLLERS) the first
// one's requests go to FILE, the k-th's (from 0) to FILE.k.
namespace {

void writeRequestLog(const std::string &path, const SimController &controller)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "SIM_REQUEST_LOG %s cannot be written\n", path.c_str());
        return;
    }
    for (const SimReport &report : controller.setFeatureLog()) {
        for (const std::uint8_t byte : report)
            std::fprintf(file, "%02X", byte);
        std::fputc('\n', file);
    }
    std::fclose(file);
}

} // namespace

void afterCommand()
{
    const std::string path = SettingsFile("ctrlsim.conf").value("SIM_REQUEST_LOG");
    if (path.empty())
        return;
    const std::vector<SimController *> &controllers = simControllers();
    for (std::size_t k = 0; k < controllers.size(); ++k)
        writeRequestLog(k == 0 ? path : path + "." + std::to_string(k), *controllers[k]);
}
