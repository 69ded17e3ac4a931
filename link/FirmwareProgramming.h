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

// The stages of a programming, in the order they run. Restart is skipped
// when the controller already waits in its loader.
enum class ProgrammingStage { Restart, Download, Write, ReadBack, Copy };
// Told when a stage begins (done 0) and, while the image is written and
// read back, after each part of it: `done` of `total` reports.
using ProgrammingProgress = std::function<void(ProgrammingStage stage, int done, int total)>;
// Per-transfer progress of DownloadImage and ReadBack.
using TransferProgress = std::function<void(int done, int total)>;

// Brings the controller into its loader, fetches the image, downloads it,
// reads it back and compares, has the loader copy it and restart. Holds the
// link for the whole sequence. The outcome is in updateStatus/updateDetail:
// 64 on success, otherwise the failure's codes.
bool programFirmware(ControllerState &state, const FirmwareFetch &fetch,
                     const ProgrammingProgress &progress = {});

// The loader commands, each 1 or -1.
int EnterLoader();
// `image` must be a buffer of kMaxImageLength bytes: the last 60-byte block
// is always sent whole, with whatever follows the image in it.
int DownloadImage(const std::uint8_t *image, int length, const TransferProgress &progress = {});
// `destination` must hold `length` rounded up to 64 bytes.
int ReadBack(std::uint8_t *destination, int length, int start,
             const TransferProgress &progress = {});
int ProgramStage(int stage);
int ReadCopyStatus(std::uint8_t &status);

// The image as the loader last gave it back.
const std::uint8_t *readBackBuffer();
