#include "sim/SimController.h"

#include "sim/SimScramble.h"
#include "sim/SimWire.h"

#include <algorithm>
#include <cmath>

// Frames, touches and the test drive: the threshold frame 'R', the raw
// frame 'S' with the fingers on it, the test frame 'U' of the sensor test,
// and the touch list.

namespace {

// A ReadTouches reply has room for 15 entries after its count byte.
constexpr int kMaxTouchesPerReply = 15;

// The test drive: the second frame stands this much above the first, and
// the drive settles over a few status reads before a frame is ready.
constexpr std::uint8_t kTestDriveFirst = 1;
constexpr std::uint8_t kTestDriveSecond = 2;
constexpr int kTestDriveRise = 50;
// Test-drive levels run 40 .. 40 + span - 1, so with the rise they stay below 256.
constexpr int kTestDriveSpan = 256 - 40 - kTestDriveRise;
constexpr int kStatusReadsUntilFrameReady = 3;

// The moving demo touch circles the middle of the foil.
constexpr double kCircleCentre = 2048.0;
constexpr double kCircleRadius = 1400.0;
constexpr double kCirclePeriodMs = 4000.0;

constexpr double kPi = 3.14159265358979323846;

int clampCount(int v) { return std::clamp(v, 0, 255); }

}  // namespace

// ---- frames ----------------------------------------------------------------

void SimController::startFrame(std::uint8_t frame)
{
    stream_ = frameStream(frame);
    // Fetches past the end of the frame read a zero level.
    streamFill_ = frame == kFrameThreshold ? scrambleThreshold(0) : scrambleSensor(0);
    streaming_ = true;
    streamedFrame_ = frame;
}

// The firmware reads byte 1 of every fetch of a frame as the frame asked
// for and answers none that names another: the host has to write the frame
// letter again before each block, since the block before overwrote it.
bool SimController::fetchNamesTheFrame(std::uint8_t named) const
{
    return !streaming_ || streamedFrame_ == 0 || named == streamedFrame_;
}

std::vector<std::uint8_t> SimController::frameStream(std::uint8_t frame) const
{
    const SimElectrodes e = simElectrodes(config_);
    const int tx = clampCount(e.tx);
    const int rx = clampCount(e.rx);
    std::vector<std::uint8_t> values;

    if (frame == kFrameThreshold) {
        const int rxR = clampCount(e.rxR);
        const int row = rxR + 2;
        values.assign(static_cast<std::size_t>((tx + 1) * row), 0);
        for (int t = 1; t <= tx; ++t)
            for (int r = 1; r <= rxR; ++r)
                values[static_cast<std::size_t>(t * row + r)] =
                    static_cast<std::uint8_t>(static_cast<std::int8_t>((t + 2 * r) % 26 - 3));
    } else {
        values.resize(static_cast<std::size_t>(tx * rx));
        std::vector<int> level(values.size());
        // The test drive's frames sit low enough that the drive's rise never
        // reaches full scale: a real sensor under its test drive does not
        // saturate, and a saturated cell would look like a line that failed.
        const bool testDrive = frame != kFrameRaw;
        for (int t = 0; t < tx; ++t)
            for (int r = 0; r < rx; ++r)
                level[static_cast<std::size_t>(t * rx + r)] =
                    testDrive ? 40 + (7 * t + 3 * r) % kTestDriveSpan : (7 * t + 3 * r + 40) % 256;
        if (frame == kFrameRaw) {
            // A finger raises the cells around it, most at its centre.
            for (const SimPoint &p : currentTouches()) {
                const double ct = p.x * tx / 4096.0;
                const double cr = p.y * rx / 4096.0;
                for (int t = std::max(0, static_cast<int>(ct) - 3); t < std::min(tx, static_cast<int>(ct) + 4); ++t)
                    for (int r = std::max(0, static_cast<int>(cr) - 3); r < std::min(rx, static_cast<int>(cr) + 4);
                         ++r) {
                        const double d = std::hypot(t + 0.5 - ct, r + 0.5 - cr);
                        if (d < 3.0)
                            level[static_cast<std::size_t>(t * rx + r)] += static_cast<int>(std::lround(80.0 * (1.0 - d / 3.0)));
                    }
            }
        } else if (settings_.testMode == kTestDriveSecond) {
            // The second test drive lifts every electrode but a broken one.
            for (int t = 0; t < tx; ++t)
                if (t != config_.brokenTx)
                    for (int r = 0; r < rx; ++r)
                        level[static_cast<std::size_t>(t * rx + r)] += kTestDriveRise;
        }
        // A cell driven past full scale saturates, as a sensor does; it never
        // wraps round to a low reading.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::uint8_t>(std::min(level[i], 255));
    }

    const std::size_t blocks = (values.size() + kReport - 1) / kReport;
    std::vector<std::uint8_t> stream(blocks * kReport, 0);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const std::uint8_t v = i < values.size() ? values[i] : 0;
        stream[i] = frame == kFrameThreshold ? scrambleThreshold(v) : scrambleSensor(v);
    }
    return stream;
}

// ---- the test drive --------------------------------------------------------

void SimController::switchTestDrive(std::uint8_t testMode)
{
    settings_.testMode = testMode;
    statusReadsSinceTestMode_ = 0;
}

// Called once per status block read.
bool SimController::testFrameReady()
{
    ++statusReadsSinceTestMode_;
    const bool testing = settings_.testMode == kTestDriveFirst || settings_.testMode == kTestDriveSecond;
    return testing && statusReadsSinceTestMode_ >= kStatusReadsUntilFrameReady;
}

// ---- touches ---------------------------------------------------------------

std::vector<SimPoint> SimController::currentTouches() const
{
    switch (config_.touchMode) {
    case SimTouchMode::Fixed:
        return config_.touches;
    case SimTouchMode::Moving: {
        const double phase = 2.0 * kPi * std::fmod(static_cast<double>(nowLocked()), kCirclePeriodMs) / kCirclePeriodMs;
        return {{static_cast<int>(std::lround(kCircleCentre + kCircleRadius * std::cos(phase))),
                 static_cast<int>(std::lround(kCircleCentre + kCircleRadius * std::sin(phase)))}};
    }
    case SimTouchMode::None:
        break;
    }
    return {};
}

SimReport SimController::touchesReply() const
{
    SimReport r{};
    const std::vector<SimPoint> touches = currentTouches();
    const int n = std::min<int>(static_cast<int>(touches.size()), kMaxTouchesPerReply);
    r[0] = static_cast<std::uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        const int at = 1 + 4 * i;
        r[at] = static_cast<std::uint8_t>(touches[i].x & 0xFF);
        r[at + 1] = static_cast<std::uint8_t>((touches[i].x >> 8) & 0xFF);
        r[at + 2] = static_cast<std::uint8_t>(touches[i].y & 0xFF);
        r[at + 3] = static_cast<std::uint8_t>((touches[i].y >> 8) & 0xFF);
    }
    return r;
}
