/*
 * Writes each controller's set-feature log to its own file, one hexadecimal line per report.
 */
#include "sim/SimRequestLog.h"

#include <cstdio>

namespace {

void writeRequestLog(const std::string &path, const SimController &controller)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    // An unwritable file is reported on standard error; the other controllers still get theirs.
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

void writeSimRequestLogs(const std::string &path, const std::vector<SimController *> &controllers)
{
    // Controller 0 writes to path itself; controller 2 writes to path.2.
    for (std::size_t k = 0; k < controllers.size(); ++k)
        writeRequestLog(k == 0 ? path : path + "." + std::to_string(k), *controllers[k]);
}
