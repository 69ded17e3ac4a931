/*
 * Checks the byte hiding between the simulated device and the host. Hand-worked rows pair a plain
 * value with its wire byte for each of four encodings, and each row is checked both ways: device
 * scramble, then host decode. A second suite starts a simulated controller for each product,
 * queries its status report through SimHost and compares fixed offsets with bytes worked out the
 * same way.
 */
#include "sim/SimScramble.h"
#include "tests/sim/SimHost.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Byte pairs worked out by hand with K = 0x5A. The device XORs with K and
// then takes K away in 8 bits; 'S' and 'U' cells are inverted first. For
// example status 24: 0x18 ^ 0x5A = 0x42, 0x42 - 0x5A = -0x18 = 0xE8; sensor
// level 40: ~0x28 = 0xD7, 0xD7 ^ 0x5A = 0x8D, 0x8D - 0x5A = 0x33.
enum class Hidden { Status, Threshold, Sensor, Serial };

// One hand-worked row, where kind selects the scramble and decode pair that checks it. The value
// is an int so thresholds can be negative; sensor and serial values are narrowed to uint8_t at the
// call.
struct WirePair {
    const char *name;
    Hidden kind;
    int value;
    std::uint8_t wire;
};

// Lets gtest show a failing row by its name rather than as raw bytes.
void PrintTo(const WirePair &p, std::ostream *os) { *os << p.name; }

class WirePairs : public ::testing::TestWithParam<WirePair> {};

// Each row is checked in both directions, so a change on either the device side or the host side
// that breaks the round trip fails here.
TEST_P(WirePairs, DeviceSendsTheByteAndTheHostReadsTheValueBack)
{
    const WirePair &p = GetParam();
    switch (p.kind) {
    case Hidden::Status:
        EXPECT_EQ(scrambleStatus(p.value), p.wire);
        EXPECT_EQ(unhide(p.wire), p.value);
        break;
    case Hidden::Threshold:
        EXPECT_EQ(scrambleThreshold(p.value), p.wire);
        EXPECT_EQ(thresholdLevel(p.wire), p.value);
        break;
    case Hidden::Sensor:
        EXPECT_EQ(scrambleSensor(static_cast<std::uint8_t>(p.value)), p.wire);
        EXPECT_EQ(sensorLevel(p.wire), p.value);
        break;
    case Hidden::Serial:
        EXPECT_EQ(scrambleSerial(static_cast<std::uint8_t>(p.value)), p.wire);
        EXPECT_EQ(serialPlain(p.wire), p.value);
        break;
    }
}

// Each test is named after its row's name, so names must stay unique and use only letters, digits
// and underscores. The status rows include a borrow, e.g. 10: 0x0A ^ 0x5A = 0x50, and 0x50 - 0x5A
// = -0x0A = 0xF6.
INSTANTIATE_TEST_SUITE_P(
    HandWorked, WirePairs,
    ::testing::Values(WirePair{"status_0", Hidden::Status, 0, 0x00},
                      // No bit in common with K: the XOR adds K and the subtraction takes it away.
                      WirePair{"status_5", Hidden::Status, 5, 0x05},
                      WirePair{"status_10", Hidden::Status, 10, 0xF6},
                      WirePair{"status_24", Hidden::Status, 24, 0xE8},
                      WirePair{"status_48", Hidden::Status, 48, 0x10},
                      WirePair{"status_80", Hidden::Status, 80, 0xB0},
                      WirePair{"status_142", Hidden::Status, 142, 0x7A},
                      WirePair{"status_255", Hidden::Status, 255, 0x4B},
                      WirePair{"threshold_0", Hidden::Threshold, 0, 0x00},
                      WirePair{"threshold_minus_1", Hidden::Threshold, -1, 0x4B},
                      WirePair{"threshold_minus_3", Hidden::Threshold, -3, 0x4D},
                      WirePair{"threshold_22", Hidden::Threshold, 22, 0xF2},
                      WirePair{"threshold_127", Hidden::Threshold, 127, 0xCB},
                      WirePair{"threshold_minus_128", Hidden::Threshold, -128, 0x80},
                      WirePair{"sensor_0", Hidden::Sensor, 0, 0x4B},
                      WirePair{"sensor_40", Hidden::Sensor, 40, 0x33},
                      WirePair{"sensor_90", Hidden::Sensor, 90, 0xA5},
                      WirePair{"sensor_200", Hidden::Sensor, 200, 0x13},
                      WirePair{"sensor_255", Hidden::Sensor, 255, 0x00},
                      WirePair{"serial_0", Hidden::Serial, 0, 0x5A},
                      WirePair{"serial_digit_1", Hidden::Serial, '1', 0x6B}),
    [](const auto &info) { return std::string(info.param.name); });

// The status block carries the counts of each product hidden, on the wire.
struct StatusBytes {
    const char *name;
    SimProduct product;
    // Expected bytes at report offsets 3, 4 and 11, in that order.
    std::uint8_t tx, rx, rxR;
};

void PrintTo(const StatusBytes &c, std::ostream *os) { *os << c.name; }

class HiddenCounts : public ::testing::TestWithParam<StatusBytes> {};

TEST_P(HiddenCounts, StatusBlockCarriesTheHandWorkedBytes)
{
    // Firmware 2.17 and 10 touch points are fixed so offsets 0 to 2 have known bytes, worked like
    // the status rows: 2 gives 0x02 ^ 0x5A = 0x58, and 0x58 - 0x5A = 0xFE.
    SimConfig config;
    config.product = GetParam().product;
    config.fwMajor = 2;
    config.fwMinor = 17;
    config.touchPoints = 10;
    SimController sim(config);
    SimHost host(sim);
    // Without an open host the query results would mean nothing, so the test stops here.
    ASSERT_TRUE(host.open());
    const SimReport r = host.query(0x50);
    EXPECT_EQ(r[0], 0xFE);  // 2
    EXPECT_EQ(r[1], 0xF1);  // 17
    EXPECT_EQ(r[2], 0xF6);  // 10
    EXPECT_EQ(r[3], GetParam().tx);
    EXPECT_EQ(r[4], GetParam().rx);
    EXPECT_EQ(r[11], GetParam().rxR);
}

// KVM's 0xE8 and 0x10 are the status_24 and status_48 bytes above, and KVB's 0x7A and 0xB0 are
// those of status_142 and status_80; each name spells out the plain counts.
INSTANTIATE_TEST_SUITE_P(Products, HiddenCounts,
                         ::testing::Values(StatusBytes{"KVM_24_48_48", SimProduct::KVM, 0xE8, 0x10, 0x10},
                                           StatusBytes{"KVA_56_96_96", SimProduct::KVA, 0x08, 0xE0, 0xE0},
                                           StatusBytes{"KVB_142_80_80", SimProduct::KVB, 0x7A, 0xB0, 0xB0}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
