#pragma once

#include <cstddef>
#include <cstdint>

class ControllerState;

// The image text accepted from the server, in characters.
constexpr int kMinImageTextLength = 20480;
constexpr int kMaxImageTextLength = 367616;

// Asks the loader who it is, downloads that product's image, decodes and
// checks it. 1 with firmwareImage and firmwareLength set (trailer removed);
// -1 with updateStatus and updateDetail telling why.
int fetchFirmware(ControllerState &state);

// serverText into firmwareImage; returns the number of decoded bytes
// (trailer included), which is also left in firmwareLength.
int decodeServerText(ControllerState &state);

// An image that came as bytes (from a file), trailer included, checked as
// an image from the server is: its trailer, then its size, counted as the
// length of the text the server would have sent for it. 1 with the image in
// firmwareImage and firmwareLength set to the bytes before the trailer; -1
// with updateStatus and updateDetail telling why.
int acceptImageBytes(ControllerState &state, const std::uint8_t *bytes, std::size_t count);
