#pragma once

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
