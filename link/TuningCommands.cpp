/*
 * Tuning commands over ControllerLink. Each write fills its payload from byte 2 on inside a
 * callback, with values from ControllerState. Each read calls query and then decodes link.report()
 * into the state. ReadFrame alone takes its own Session and checks ensureOpen, then streams
 * several reports into the state's raw frame buffer.
 */
#include "link/TuningCommands.h"

#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/Descramble.h"
#include "link/StatusCommands.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kCmdSetTouchArea = 0x03;
constexpr std::uint8_t kCmdStartCalibration = 0x02;
constexpr std::uint8_t kCmdReadCalibration = 0x54;
constexpr std::uint8_t kCmdSetAreaMode = 0x05;
constexpr std::uint8_t kCmdSetThreshold = 0x04;
constexpr std::uint8_t kCmdReadTouches = 0x51;
constexpr std::uint8_t kCmdSetTestMode = 0x3F;

// One reply has room for 15 four-byte entries after the count byte.
constexpr int kTouchesPerReply = (kReportSize - 1) / 4;

// High byte first, and only the low 16 bits are kept: 1920 (0x0780) becomes 0x07 then 0x80.
void putBe16(FeatureReport &r, int at, std::int32_t value)
{
    r[at] = static_cast<std::uint8_t>(value >> 8);
    r[at + 1] = static_cast<std::uint8_t>(value);
}

} // namespace

// The threshold frame has one more row and two more columns: with 24 tx and 48 rxR channels it is
// 25 * 50 = 1250 bytes, while the other frames take 24 * 48 = 1152.
int frameByteCount(std::uint8_t frame)
{
    const ControllerState &s = ControllerState::instance();
    if (frame == kFrameThreshold)
        return (s.txChannels + 1) * (s.rxChannelsR + 2);
    return s.txChannels * s.rxChannels;
}

int SetTouchArea()
{
    const ControllerState &s = ControllerState::instance();
    // Bytes 2 to 14: the area mode, then the screen width and height, then the four edges, each
    // big-endian and taken as they are held in the state.
    return ControllerLink::instance().write(kCmdSetTouchArea, [&](FeatureReport &r) {
        r[2] = static_cast<std::uint8_t>(s.areaMode);
        putBe16(r, 3, s.screenWidth);
        putBe16(r, 5, s.screenHeight);
        putBe16(r, 7, s.areaLeft);
        putBe16(r, 9, s.areaRight);
        putBe16(r, 11, s.areaTop);
        putBe16(r, 13, s.areaBottom);
    });
}

int StartCalibration() { return ControllerLink::instance().write(kCmdStartCalibration); }

int ReadCalibration()
{
    ControllerLink &link = ControllerLink::instance();
    if (link.query(kCmdReadCalibration) < 0)
        return -1;
    ControllerState &s = ControllerState::instance();
    const FeatureReport &r = link.report();
    s.calStep = static_cast<std::int8_t>(r[1]);
    // Big-endian from bytes 2 and 3: 0x01, 0x2C gives 300.
    s.calProgress = r[2] * 256 + r[3];
    return 1;
}

int SetAreaMode(int mode)
{
    return ControllerLink::instance().write(
        kCmdSetAreaMode, [&](FeatureReport &r) { r[2] = static_cast<std::uint8_t>(mode); });
}

int SetThreshold()
{
    const std::int32_t threshold = ControllerState::instance().threshold;
    return ControllerLink::instance().write(
        kCmdSetThreshold, [&](FeatureReport &r) { r[2] = static_cast<std::uint8_t>(threshold); });
}

int ReadFrame(std::uint8_t frame)
{
    ControllerLink &link = ControllerLink::instance();
    ControllerState &s = ControllerState::instance();
    ControllerLink::Session session(link);
    if (!session || !link.ensureOpen())
        return -1;
    const int bytes = frameByteCount(frame);
    // Rounds up, so a partial last block still costs a whole report in the buffer.
    const int blocks = (bytes + kReportSize - 1) / kReportSize;
    // The counts come from the device: a frame that would not fit the
    // buffer, block rounding included, is refused before anything is sent.
    if (bytes < 0 || blocks * kReportSize > kRawFrameSize)
        return -1;
    const bool threshold = frame == kFrameThreshold;
    // Block n lands at offset n * kReportSize of rawFrame. Threshold frames use their own
    // descramble. The result of streamIn is returned unchanged.
    return link.streamIn(frame, blocks, [&](int block, const FeatureReport &r) {
        std::uint8_t *out = s.rawFrame + block * kReportSize;
        if (threshold) {
            for (int i = 0; i < kReportSize; ++i)
                out[i] = descrambleThreshold(r[i]);
        } else {
            for (int i = 0; i < kReportSize; ++i)
                out[i] = descrambleSensor(r[i]);
        }
    });
}

int ReadTouches()
{
    ControllerLink &link = ControllerLink::instance();
    if (link.query(kCmdReadTouches) < 0)
        return -1;
    ControllerState &s = ControllerState::instance();
    const FeatureReport &r = link.report();
    // The count byte is capped, so a larger value can never index past the reply.
    const int count = std::min<int>(r[0], kTouchesPerReply);
    s.touchCount = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        const int at = 1 + 4 * i;
        // Little-endian here, unlike the big-endian fields of the other replies. The values are
        // signed, so the bytes 0xFF, 0xFF give -1.
        s.touchList[i].x = static_cast<std::int16_t>(r[at] | (r[at + 1] << 8));
        s.touchList[i].y = static_cast<std::int16_t>(r[at + 2] | (r[at + 3] << 8));
    }
    return 1;
}

bool SetTestMode(int mode)
{
    // True only when write returns a positive value.
    return ControllerLink::instance().write(kCmdSetTestMode, [&](FeatureReport &r) {
               r[2] = static_cast<std::uint8_t>(mode);
           }) > 0;
}

int WriteSettingsChange(const std::function<bool(ControllerState &)> &change)
{
    // The state is refreshed first, so fields that change leaves alone go back as the controller
    // has them. When change returns false, nothing is written and the result is still 1.
    if (ReadStatus() < 1)
        return -1;
    if (!change(ControllerState::instance()))
        return 1;
    return WriteSettings();
}
