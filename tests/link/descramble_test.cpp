#include "link/Descramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace {

constexpr int kKey = 0x5A;

// The formulas again, written without the header's casts. A status byte is
// read as signed and K added, so the sum runs from -38 to 217. For a negative
// sum, written ~m, the XOR only flips bits of m: ~m ^ K = ~(m ^ K).
int referenceStatus(int byte)
{
    const int sum = (byte < 128 ? byte : byte - 256) + kKey;
    if (sum >= 0)
        return sum ^ kKey;
    const int m = -sum - 1;
    return -(m ^ kKey) - 1;
}

int referenceThreshold(int byte) { return ((byte + kKey) % 256) ^ kKey; }

int referenceSensor(int byte) { return 255 - referenceThreshold(byte); }

static_assert(std::is_same_v<decltype(descramble(0)), int>, "status bytes decode to a signed 32-bit value");

TEST(Descramble, EveryByteFollowsItsFormula)
{
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        ASSERT_EQ(descramble(byte), referenceStatus(b)) << "byte " << b;
        ASSERT_EQ(descrambleThreshold(byte), referenceThreshold(b)) << "byte " << b;
        ASSERT_EQ(descrambleSensor(byte), referenceSensor(b)) << "byte " << b;
        // Exactly the bytes whose signed value plus K stays below zero
        // decode to a negative status value.
        ASSERT_EQ(descramble(byte) < 0, b >= 0x80 && b <= 0xA5) << "byte " << b;
    }
}

// Rows worked out by hand, so that the references above cannot share a
// mistake with the header. Byte 0x90: -112 + 0x5A = -22 = 0x...EA, XOR 0x5A
// gives 0x...B0 = -80; in 8 bits 0x90 + 0x5A = 0xEA, XOR 0x5A = 0xB0, and
// inverted 0x4F.
struct Row {
    std::uint8_t byte;
    int status;
    std::uint8_t threshold;
    std::uint8_t sensor;
};

TEST(Descramble, HandWorkedRows)
{
    const Row rows[] = {
        {0x00, 0, 0x00, 0xFF},    {0x01, 1, 0x01, 0xFE},      {0x33, 215, 0xD7, 0x28},
        {0x7A, 142, 0x8E, 0x71},  {0x7F, 131, 0x83, 0x7C},    {0x80, -128, 0x80, 0x7F},
        {0x90, -80, 0xB0, 0x4F},  {0xA5, -91, 0xA5, 0x5A},    {0xA6, 90, 0x5A, 0xA5},
        {0xB0, 80, 0x50, 0xAF},   {0xE8, 24, 0x18, 0xE7},     {0xFF, 3, 0x03, 0xFC},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "byte " << int(row.byte));
        EXPECT_EQ(descramble(row.byte), row.status);
        EXPECT_EQ(descrambleThreshold(row.byte), row.threshold);
        EXPECT_EQ(descrambleSensor(row.byte), row.sensor);
        EXPECT_EQ(referenceStatus(row.byte), row.status);
        EXPECT_EQ(referenceThreshold(row.byte), row.threshold);
        EXPECT_EQ(referenceSensor(row.byte), row.sensor);
    }
}

}  // namespace
