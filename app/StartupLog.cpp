#include "app/StartupLog.h"

#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/TuningCommands.h"
#include "settings/SettingsPlaces.h"

#include <cstdint>
#include <cstdio>

namespace {

// Electrode counts come from the controller; a pair that would reach past
// the frame buffer is not trusted.
bool fitsFrameBuffer(long groups, long perGroup)
{
    return groups >= 0 && perGroup >= 0 && groups * perGroup <= kRawFrameSize;
}

void endLine(std::FILE *file)
{
    std::fputc('\n', file);
    // A crash later in the start-up must not cost the lines written so far.
    std::fflush(file);
}

} // namespace

std::string startupLogPlace()
{
    std::string problem;
    const std::string place = placeForWrittenFile(kStartupLogName, problem);
    if (place.empty())
        diag("%s not written: %s\n", kStartupLogName, problem.c_str());
    return place;
}

void writeStartupLog(const std::string &path)
{
    if (path.empty())
        return;
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return;

    ControllerState &state = ControllerState::instance();
    const int tx = state.txChannels;
    const int rx = state.rxChannels;
    const int rxR = state.rxChannelsR;

    ReadFrame(kFrameRaw);
    std::fprintf(file, "%4d%4d", tx, rx);
    endLine(file);
    if (fitsFrameBuffer(tx, rx)) {
        // The frame is TX-major; the log shows one RX electrode per line.
        for (int r = 0; r < rx; ++r) {
            for (int t = 0; t < tx; ++t)
                std::fprintf(file, "%4d", static_cast<int>(state.rawFrame[t * rx + r]));
            endLine(file);
        }
    }
    endLine(file);

    ReadFrame(kFrameThreshold);
    // The threshold frame carries a border: group 0 and the first and last
    // cell of every group are not sensor crossings.
    const int groupSize = rxR + 2;
    if (fitsFrameBuffer(static_cast<long>(tx) + 1, groupSize)) {
        for (int r = 1; r <= rxR; ++r) {
            for (int t = 1; t <= tx; ++t) {
                std::uint8_t &cell = state.rawFrame[t * groupSize + r];
                std::fprintf(file, "%4d", static_cast<int>(static_cast<std::int8_t>(cell)));
                cell = 0;
            }
            endLine(file);
        }
    }
    endLine(file);
    std::fclose(file);
}
