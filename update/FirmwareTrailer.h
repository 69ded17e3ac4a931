#pragma once

#include <cstdint>

// The firmware server appends a 32-byte trailer to every image: a fixed
// 16-byte marker, then a 16-byte checksum. Both sides must compute them the
// same way, so they live here and nowhere else.
constexpr int kTrailerMarkerSize = 16;
constexpr int kTrailerChecksumSize = 16;
constexpr int kTrailerSize = kTrailerMarkerSize + kTrailerChecksumSize;

// Marker byte j (0..15) is a fixed function of its position.
constexpr std::uint8_t trailerMarkerByte(int j)
{
    return static_cast<std::uint8_t>((0x5A + 0x1B * j) & 0xFF);
}

// Checksum byte j is the XOR of every byte at a position k < count with
// k mod 16 = j; `count` covers the firmware and the marker.
void computeTrailerChecksum(const std::uint8_t *bytes, int count,
                            std::uint8_t checksum[kTrailerChecksumSize]);

// True when the last 32 of `length` decoded bytes are the marker and the
// checksum of everything before the checksum.
bool trailerIsValid(const std::uint8_t *bytes, int length);
