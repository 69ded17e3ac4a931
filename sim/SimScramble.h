#pragma once

#include <cstdint>

// How the firmware hides bytes before they leave the controller. The host
// undoes it by adding K to a byte and XORing the sum with K, so the device
// goes the other way round: XOR with K first, then take K away, in 8-bit
// arithmetic. K is burnt into the firmware; the host keeps its own copy.
constexpr std::uint8_t kFirmwareKey = 0x5A;

namespace sim_detail {
inline std::uint8_t hide(std::uint8_t plain)
{
    return static_cast<std::uint8_t>((plain ^ kFirmwareKey) - kFirmwareKey);
}
}  // namespace sim_detail

// A value of the status block (versions, touch points, electrode counts);
// only its low 8 bits travel.
inline std::uint8_t scrambleStatus(int value)
{
    return sim_detail::hide(static_cast<std::uint8_t>(value & 0xFF));
}

// A cell of the threshold frame 'R': a signed level, sent as its low 8 bits.
inline std::uint8_t scrambleThreshold(int level)
{
    return sim_detail::hide(static_cast<std::uint8_t>(level & 0xFF));
}

// A cell of the raw and test frames 'S' and 'U': the firmware inverts the
// level and hides the inverted byte.
inline std::uint8_t scrambleSensor(std::uint8_t level)
{
    return sim_detail::hide(static_cast<std::uint8_t>(~level));
}

// The serial number reply: every byte XORed with K, nothing added.
inline std::uint8_t scrambleSerial(std::uint8_t plain)
{
    return static_cast<std::uint8_t>(plain ^ kFirmwareKey);
}
