#pragma once

#include <cstdint>
#include <vector>

// The reply fuzz input is a conversation: a selector byte, then the 64-byte
// replies the chosen command fetches, then the next selector, and so on.
// The selector's low six bits choose the command (modulo the table), its
// top two bits the USB identity the controller shows when the command
// enumerates.
struct ReplyCommand {
    const char *name;
    void (*run)();
};

// The program variant's commands that read a controller reply, in the
// order selectors count them. Each variant's file defines it.
const std::vector<ReplyCommand> &replyCommands();

// What both programs read: status, version, ID, the three frames, touches,
// calibration, copy status and the whole firmware programming.
std::vector<ReplyCommand> sharedReplyCommands();

struct UsbIdentity {
    std::uint16_t vendorId;
    std::uint16_t productId;
};

// Every identity either program knows; which are applications or loaders
// depends on the variant.
constexpr UsbIdentity kFuzzIdentities[4] = {
    {0x0547, 0x3003},
    {0x0547, 0x5002},
    {0x0547, 0x5001},
    {0x1101, 0x0010},
};

constexpr int kCommandBits = 6;
constexpr std::uint8_t kCommandMask = (1u << kCommandBits) - 1;

// The image the programming command's fetch hands over: two download blocks
// and a bit, so the read-back spans several reports.
constexpr int kFuzzImageLength = 130;
std::uint8_t fuzzImageByte(int index);
