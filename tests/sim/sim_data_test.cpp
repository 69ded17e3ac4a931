/*
 * Exercises the simulated controller's data paths over raw feature reports: streamed raw and
 * threshold frames, the two-step sensor test, calibration progress and the touch list. Each test
 * builds a SimController from a SimConfig, opens it through SimHost and decodes replies with
 * SimHost's own unhiding helpers, so an encoder fault on the simulator side shows up here as wrong
 * numbers. A frame travels as consecutive 64-byte fetches after one request, and each fetch must
 * name the frame in byte 1. Expected values come from pattern formulas in this file that the
 * simulator's cells must match.
 */
#include "tests/sim/SimHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Number of whole 64-byte replies a byte count needs, rounded up: 24 x 48 = 1152 bytes need
// exactly 18, and 1050 bytes need 17.
int blocksFor(int bytes) { return (bytes + 63) / 64; }

// Expected raw level of cell (t, r); cell (0, 1) gives 43 and cell (1, 0) gives 47.
int sensorPattern(int t, int r) { return (7 * t + 3 * r + 40) % 256; }
// The test drive's frames keep 50 below full scale, so the drive's rise
// never saturates a working cell.
int testDrivePattern(int t, int r) { return 40 + (7 * t + 3 * r) % 166; }

// Turns each wire byte of a raw or test frame into its level, keeping cell order.
std::vector<int> decodeSensor(const std::vector<std::uint8_t> &bytes)
{
    std::vector<int> out;
    for (std::uint8_t b : bytes)
        out.push_back(sensorLevel(b));
    return out;
}

// ---- frames ----------------------------------------------------------------

struct FrameCase {
    const char *name;
    SimProduct product;
    int rawBlocks, thresholdBlocks;
    // When set, it replaces the product's electrode counts; the threshold case passes tx 24, rx 48
    // and rxR 40.
    std::optional<SimElectrodes> electrodes = std::nullopt;
};

SimConfig frameDevice(const FrameCase &c)
{
    SimConfig config;
    config.product = c.product;
    config.electrodes = c.electrodes;
    return config;
}

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, RawFrameCarriesThePatternInWholeBlocks)
{
    const SimConfig config = frameDevice(GetParam());
    const SimElectrodes e = simElectrodes(config);
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());

    const int n = e.tx * e.rx;
    ASSERT_EQ(blocksFor(n), GetParam().rawBlocks);
    // Command 'S' streams the raw frame row by row, with rx cells for each TX line.
    const std::vector<std::uint8_t> bytes = host.stream('S', GetParam().rawBlocks);
    for (int t = 0; t < e.tx; ++t)
        for (int r = 0; r < e.rx; ++r)
            ASSERT_EQ(sensorLevel(bytes[t * e.rx + r]), sensorPattern(t, r)) << "t " << t << " r " << r;
    // Levels 40, 43 and 47 of the first cells, inverted and hidden.
    EXPECT_EQ(bytes[0], 0x33);
    // 0x34 unhides as (0x34 + 0x5A) % 256 = 142, XOR 0x5A gives 212, and 255 - 212 = 43, the level
    // of cell (0, 1).
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[e.rx], 0x30);
    // One getFeature per block: the stream takes no extra fetches.
    EXPECT_EQ(sim.getFeatureCount(), GetParam().rawBlocks);
}

TEST_P(Frames, ThresholdFrameHasBorderCellsAndSignedValues)
{
    const SimConfig config = frameDevice(GetParam());
    const SimElectrodes e = simElectrodes(config);
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());

    // Each threshold row holds rxR cells plus a zero border cell at each end, and there is an
    // extra border row at t = 0, so KVM's 25 rows of 50 give 1250 bytes in 20 blocks.
    const int row = e.rxR + 2;
    ASSERT_EQ(blocksFor((e.tx + 1) * row), GetParam().thresholdBlocks);
    const std::vector<std::uint8_t> bytes = host.stream('R', GetParam().thresholdBlocks);
    for (int t = 0; t <= e.tx; ++t)
        for (int r = 0; r < row; ++r) {
            const bool border = t == 0 || r == 0 || r == row - 1;
            // Inner cells follow (t + 2r) % 26 - 3, so they span -3 to 22 and need the signed
            // decoding.
            const int want = border ? 0 : (t + 2 * r) % 26 - 3;
            const int got = thresholdLevel(bytes[t * row + r]);
            ASSERT_EQ(got, want) << "t " << t << " r " << r;
        }
    // Levels 22 and -3, hidden.
    EXPECT_EQ(bytes[1 * row + 12], 0xF2);
    // 0x4D unhides as (0x4D + 0x5A) % 256 = 167, XOR 0x5A gives 253, and read signed that is -3,
    // matching (2 + 24) % 26 - 3.
    EXPECT_EQ(bytes[2 * row + 12], 0x4D);
}

INSTANTIATE_TEST_SUITE_P(Products, Frames,
                         ::testing::Values(FrameCase{"KVM", SimProduct::KVM, 18, 20},
                                           FrameCase{"KVA", SimProduct::KVA, 84, 88},
                                           FrameCase{"KVB", SimProduct::KVB, 178, 184},
                                           // The threshold frame follows its own RX count:
                                           // 25 x 42 cells.
                                           FrameCase{"ThresholdRxBelowRx", SimProduct::KVM, 18, 17,
                                                     SimElectrodes{24, 48, 40}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SimFrames, FetchesPastTheFrameGetPaddingNotARepeat)
{
    SimController sim;
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    // Nineteen blocks are 1216 bytes, 64 more than the 1152-byte default frame.
    const std::vector<std::uint8_t> bytes = host.stream('S', 19);
    for (std::size_t i = 24 * 48; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0x4B) << i;  // level 0, inverted and hidden
}

TEST(SimFrames, AFetchMustNameTheFrameInByteOne)
{
    SimController sim;
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.send('S'));
    SimReport reply{};
    // Zero, another frame's letter and a plain command byte in byte 1 are each refused while 'S'
    // is streaming.
    for (const int named : {0, int{'R'}, int{'U'}, 0x50})
        EXPECT_FALSE(host.fetch(reply, static_cast<std::uint8_t>(named))) << "byte 1 = " << named;
    // A refused fetch takes no block: the next good one is still the first.
    ASSERT_TRUE(host.fetch(reply, 'S'));
    EXPECT_EQ(sensorLevel(reply[0]), sensorPattern(0, 0));
    ASSERT_TRUE(host.fetch(reply, 'S'));
    // The second block starts at byte 64, which is cell (1, 16) on a 48-wide row.
    EXPECT_EQ(sensorLevel(reply[0]), sensorPattern(1, 16));

    // Outside a frame nothing is read from byte 1.
    ASSERT_TRUE(host.send(0x50));
    // After the status command 0x50, a fetch with byte 1 left at zero is accepted, and its status
    // reports 24 TX lines.
    EXPECT_TRUE(host.fetch(reply, 0));
    EXPECT_EQ(decodeStatus(reply).tx, 24);
}

TEST(SimFrames, ATouchRaisesTheRawCellsAroundIt)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    config.touches = {{2048, 1024}};  // TX 12, RX 12 on a 24 x 48 foil
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    const std::vector<int> frame = decodeSensor(host.stream('S', 18));
    // Rise of a cell above its untouched pattern value; the frame is 48 cells wide.
    const auto delta = [&frame](int t, int r) { return frame[t * 48 + r] - sensorPattern(t, r); };
    EXPECT_GT(delta(12, 12), 40);
    EXPECT_GT(delta(12, 12), delta(12, 14));
    EXPECT_GT(delta(11, 11), 0);
    // Cells far from the touch, at the corner and eight lines away on either axis, must stay
    // exactly on the pattern.
    EXPECT_EQ(delta(0, 0), 0);
    EXPECT_EQ(delta(12, 20), 0);
    EXPECT_EQ(delta(20, 12), 0);

    // The threshold frame is not touched by it.
    const std::vector<std::uint8_t> r = host.stream('R', 20);
    // Cell (13, 13) of the 50-wide threshold frame keeps its pattern value, (13 + 26) % 26 - 3 =
    // 10.
    EXPECT_EQ(thresholdLevel(r[13 * 50 + 13]), (13 + 26) % 26 - 3);
}

// ---- sensor test -----------------------------------------------------------

int framesReadyOverReads(SimHost &host, int reads)
{
    // Index (1-based) of the first status read that reports a frame.
    for (int i = 1; i <= reads; ++i)
        if (decodeStatus(host.query(0x50)).frameReady != 0)
            return i;
    // Zero means that no read within the limit reported a frame.
    return 0;
}

TEST(SimSensorTest, SecondDriveRisesByFiftyExceptOnTheBrokenElectrode)
{
    SimConfig config;
    config.brokenTx = 5;
    config.touchMode = SimTouchMode::Fixed;  // the test frames ignore touches
    config.touches = {{2048, 2048}};
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());

    // Before any drive, no status read reports a frame ready.
    EXPECT_EQ(framesReadyOverReads(host, 4), 0);
    ASSERT_TRUE(host.send(0x3F, {1}));
    // Command 0x3F with payload 1 starts the first drive; the frame is reported ready on the third
    // status read, and 'U' then streams it.
    EXPECT_EQ(framesReadyOverReads(host, 5), 3);
    const std::vector<int> first = decodeSensor(host.stream('U', 18));

    ASSERT_TRUE(host.send(0x3F, {2}));
    EXPECT_EQ(framesReadyOverReads(host, 5), 3);
    const std::vector<int> second = decodeSensor(host.stream('U', 18));

    for (int t = 0; t < 24; ++t)
        for (int r = 0; r < 48; ++r) {
            const int base = testDrivePattern(t, r);
            ASSERT_EQ(first[t * 48 + r], base) << t << "," << r;
            // Every working crossing rises by the whole drive: a cell that
            // could not would look like a broken line in the picture.
            const int want = t == 5 ? base : base + 50;
            ASSERT_EQ(second[t * 48 + r], want) << t << "," << r;
        }
}

// ---- calibration -----------------------------------------------------------

TEST(SimCalibration, TargetsOneTwoThreeTenThenFinished)
{
    SimController sim;
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    // Reads the calibration status: byte 1 is a signed step and bytes 2 and 3 are a big-endian
    // progress count.
    const auto read = [&host](int &step, int &progress) {
        const SimReport r = host.query(0x54);
        step = static_cast<std::int8_t>(r[1]);
        progress = r[2] * 256 + r[3];
    };
    int step = -1, progress = -1;
    read(step, progress);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(progress, 0);

    // Command 0x02 starts a run; each status read then raises progress by 10, from 0 to 150,
    // before the target moves on through 1, 2, 3 and 10.
    ASSERT_TRUE(host.send(0x02));
    for (int target : {1, 2, 3, 10})
        for (int p = 0; p <= 150; p += 10) {
            read(step, progress);
            ASSERT_EQ(step, target);
            ASSERT_EQ(progress, p);
        }
    // After the last target, the step reads 4 on repeated reads.
    for (int i = 0; i < 3; ++i) {
        read(step, progress);
        EXPECT_EQ(step, 4);
    }
    // A new run starts over.
    ASSERT_TRUE(host.send(0x02));
    read(step, progress);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(progress, 0);
}

// ---- touches ---------------------------------------------------------------

std::vector<SimPoint> decodeTouches(const SimReport &r, int &count)
{
    // Byte 0 is the count, and each point takes four bytes from byte 1 on, x then y, low byte
    // first; the 4 + 4i < 64 bound stops at 15 points, so a large count cannot read past the
    // report.
    count = r[0];
    std::vector<SimPoint> out;
    for (int i = 0; i < count && 4 + 4 * i < 64; ++i)
        out.push_back({r[1 + 4 * i] | (r[2 + 4 * i] << 8), r[3 + 4 * i] | (r[4 + 4 * i] << 8)});
    return out;
}

TEST(SimTouches, FixedListTravelsLittleEndianAtMostFifteenPerReply)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    config.touches = {{0x1234, 0x0800}, {0, 4095}, {4095, 1}};
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    const SimReport reply = host.query(0x51);
    // 0x1234 travels as 34 12 and 0x0800 as 00 08.
    EXPECT_EQ(reply[1], 0x34);
    EXPECT_EQ(reply[2], 0x12);
    EXPECT_EQ(reply[3], 0x00);
    EXPECT_EQ(reply[4], 0x08);
    int count = 0;
    EXPECT_EQ(decodeTouches(reply, count), config.touches);
    EXPECT_EQ(count, 3);

    // updateConfig changes the running controller; a list of twenty points is cut to the fifteen
    // that one reply holds.
    sim.updateConfig([](SimConfig &c) {
        c.touches.assign(20, SimPoint{100, 200});
    });
    const std::vector<SimPoint> many = decodeTouches(host.query(0x51), count);
    EXPECT_EQ(count, 15);
    EXPECT_EQ(many.back(), (SimPoint{100, 200}));

    // With touches turned off, the count is zero.
    sim.updateConfig([](SimConfig &c) { c.touchMode = SimTouchMode::None; });
    decodeTouches(host.query(0x51), count);
    EXPECT_EQ(count, 0);
}

TEST(SimTouches, MovingTouchCirclesTheFoilWithTheClock)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Moving;
    SimController sim(config);
    // Under the virtual clock, time moves with advanceClock, so each query sees a known instant.
    sim.useVirtualClock(true);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    std::vector<SimPoint> seen;
    for (int i = 0; i < 8; ++i) {
        int count = 0;
        const std::vector<SimPoint> touches = decodeTouches(host.query(0x51), count);
        ASSERT_EQ(count, 1);
        // Each point lies within 2 units of a circle of radius 1400 around the foil's centre at
        // (2048, 2048).
        const double radius = std::hypot(touches[0].x - 2048.0, touches[0].y - 2048.0);
        EXPECT_NEAR(radius, 1400.0, 2.0);
        seen.push_back(touches[0]);
        sim.advanceClock(500);
    }
    // Each 500 ms step must move the touch to a new point.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_FALSE(seen[i] == seen[i - 1]) << i;
    // Stopped clock, same place.
    int count = 0;
    EXPECT_EQ(decodeTouches(host.query(0x51), count), decodeTouches(host.query(0x51), count));
}

}  // namespace
