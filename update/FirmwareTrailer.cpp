/*
 * Computes and checks an image's trailer. The checksum is the XOR of every byte into 16 lanes;
 * validation compares the marker first, then the recomputed checksum.
 */
#include "update/FirmwareTrailer.h"

#include <cstring>

void computeTrailerChecksum(const std::uint8_t *bytes, int count,
                            std::uint8_t checksum[kTrailerChecksumSize])
{
    std::memset(checksum, 0, kTrailerChecksumSize);
    for (int k = 0; k < count; ++k)
        checksum[k % kTrailerChecksumSize] ^= bytes[k];
}

bool trailerIsValid(const std::uint8_t *bytes, int length, const TrailerMarker &marker)
{
    // Refused before any offset is taken from the end, since a shorter image would give a negative
    // start.
    if (length < kTrailerSize)
        return false;
    const int markerStart = length - kTrailerSize;
    const int checksumStart = length - kTrailerChecksumSize;
    if (std::memcmp(bytes + markerStart, marker.data(), kTrailerMarkerSize) != 0)
        return false;
    std::uint8_t checksum[kTrailerChecksumSize];
    // The checksum covers the firmware and the marker both, which are everything before the last
    // 16 bytes.
    computeTrailerChecksum(bytes, checksumStart, checksum);
    return std::memcmp(checksum, bytes + checksumStart, kTrailerChecksumSize) == 0;
}
