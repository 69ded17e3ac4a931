/*
 * Copies one frame and its touches out of the shared controller record into a self-contained
 * SensorFrame; each entry point works out its layout's byte count for copyFrame.
 */
#include "views/SensorFrame.h"

#include <algorithm>

namespace {

SensorFrame copyFrame(const ControllerState &state, int rows, long long byteCount)
{
    SensorFrame frame;
    frame.columns = state.txChannels;
    frame.rows = rows;
    // An empty or oversized shape leaves bytes empty, so no cells are painted.
    if (frame.columns > 0 && frame.rows > 0 && byteCount <= kRawFrameSize)
        frame.bytes.assign(state.rawFrame, state.rawFrame + byteCount);
    const int touches = std::min<int>(state.touchCount, kMaxTouches);
    frame.touches.assign(state.touchList, state.touchList + touches);
    return frame;
}

} // namespace

SensorFrame copyRawFrame(const ControllerState &state)
{
    const long long bytes = static_cast<long long>(state.txChannels) * state.rxChannels;
    return copyFrame(state, state.rxChannels, bytes);
}

SensorFrame copyThresholdFrame(const ControllerState &state)
{
    // E.g. 10 TX and 8 RX give 11 blocks of 10 bytes, 110 in all.
    const long long bytes =
        static_cast<long long>(state.txChannels + 1) * (state.rxChannelsR + 2);
    return copyFrame(state, state.rxChannelsR, bytes);
}
