#pragma once

#include <cstdint>
#include <functional>

class ControllerState;

// The loader takes at most this many image bytes (0x1E000).
constexpr int kMaxImageLength = 122880;

// Obtains and checks the image for the loader now attached: 0 or more with
// firmwareImage and firmwareLength set, below 0 with updateStatus and
// updateDetail set. The update thread passes the firmware server's fetch;
// the link itself knows nothing of servers.
using FirmwareFetch = std::function<int(ControllerState &)>;

// Brings the controller into its loader, fetches the image, downloads it,
// reads it back and compares, has the loader copy it and restart. Holds the
// link for the whole sequence. The outcome is in updateStatus/updateDetail:
// 64 on success, otherwise the failure's codes.
bool programFirmware(ControllerState &state, const FirmwareFetch &fetch);

// The loader commands, each 1 or -1.
int EnterLoader();
// `image` must be a buffer of kMaxImageLength bytes: the last 60-byte block
// is always sent whole, with whatever follows the image in it.
int DownloadImage(const std::uint8_t *image, int length);
// `destination` must hold `length` rounded up to 64 bytes.
int ReadBack(std::uint8_t *destination, int length, int start);
int ProgramStage(int stage);
int ReadCopyStatus(std::uint8_t &status);

// The image as the loader last gave it back.
const std::uint8_t *readBackBuffer();
