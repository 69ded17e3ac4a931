#pragma once

#include <cstdint>

// The byte transform shared with the controller firmware. The controller
// hides status and frame bytes behind it; K must match the firmware's.
constexpr std::uint8_t kScrambleKey = 0x5A;

// Status bytes: (signed byte + K) XOR K in signed 32-bit arithmetic.
inline int descramble(std::uint8_t b)
{
    return (static_cast<std::int8_t>(b) + kScrambleKey) ^ kScrambleKey;
}

// Threshold frame 'R' bytes, 8-bit arithmetic.
inline std::uint8_t descrambleThreshold(std::uint8_t b)
{
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(b + kScrambleKey) ^ kScrambleKey);
}

// Raw and test frame bytes ('S', 'U') travel inverted as well.
inline std::uint8_t descrambleSensor(std::uint8_t b)
{
    return static_cast<std::uint8_t>(~descrambleThreshold(b));
}

