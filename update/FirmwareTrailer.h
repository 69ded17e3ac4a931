#pragma once

#include <array>
#include <cstdint>

// The firmware server appends a 32-byte trailer to every image: a 16-byte
// marker, then a 16-byte checksum. Both sides must compute them the same
// way, so they live here and nowhere else.
constexpr int kTrailerMarkerSize = 16;
constexpr int kTrailerChecksumSize = 16;
constexpr int kTrailerSize = kTrailerMarkerSize + kTrailerChecksumSize;

using TrailerMarker = std::array<std::uint8_t, kTrailerMarkerSize>;

// The marker's bytes are the firmware server's and not known to this
// build, like its host name; a site sets them with FW_IMAGE_MARKER. Until
// then this stand-in is checked for: byte j is 0x5A + 0x1B * j (mod 256),
// 5A7590ABC6E1FC17324D68839EB9D4EF.
constexpr TrailerMarker placeholderTrailerMarker()
{
    TrailerMarker marker{};
    for (int j = 0; j < kTrailerMarkerSize; ++j)
        marker[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>((0x5A + 0x1B * j) & 0xFF);
    return marker;
}

// Checksum byte j is the XOR of every byte at a position k < count with
// k mod 16 = j; `count` covers the firmware and the marker.
void computeTrailerChecksum(const std::uint8_t *bytes, int count,
                            std::uint8_t checksum[kTrailerChecksumSize]);

// True when the last 32 of `length` decoded bytes are `marker` and the
// checksum of everything before the checksum.
bool trailerIsValid(const std::uint8_t *bytes, int length, const TrailerMarker &marker);
