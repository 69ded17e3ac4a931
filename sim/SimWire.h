/*
 * Defines the request codes the simulated firmware reads from byte 1 of a 64-byte report, whose
 * byte 0 carries id 3. It also has big-endian 16-bit helpers used on those reports.
 */
#pragma once

#include "sim/SimConfig.h"

#include <cstddef>
#include <cstdint>

// What the simulated firmware reads in byte 1 of a request, and the report
// both directions share. Private to the simulator's own files.

constexpr std::uint8_t kCmdTouchEnable = 0x01;
constexpr std::uint8_t kCmdStartCalibration = 0x02;
constexpr std::uint8_t kCmdTouchArea = 0x03;
constexpr std::uint8_t kCmdThreshold = 0x04;
constexpr std::uint8_t kCmdAreaMode = 0x05;
constexpr std::uint8_t kCmdDownloadHeader = 0x0B;
constexpr std::uint8_t kCmdDownloadBlock = 0x0C;
constexpr std::uint8_t kCmdProgramStage = 0x0D;
constexpr std::uint8_t kCmdWriteSettings = 0x0F;
constexpr std::uint8_t kCmdTestMode = 0x3F;
constexpr std::uint8_t kCmdStatus = 0x50;
constexpr std::uint8_t kCmdTouches = 0x51;
// The frame selectors are plain ASCII letters sent in the same command byte.
constexpr std::uint8_t kFrameThreshold = 'R';
constexpr std::uint8_t kFrameRaw = 'S';
constexpr std::uint8_t kFrameTest = 'U';
constexpr std::uint8_t kCmdCalibration = 0x54;
constexpr std::uint8_t kCmdId = 0x57;
constexpr std::uint8_t kCmdEnterLoader = 0x59;
constexpr std::uint8_t kCmdReadBack = 0x5A;
constexpr std::uint8_t kCmdSerial = 0x5B;
constexpr std::uint8_t kCmdCopyStatus = 0x5C;
constexpr std::uint8_t kCmdVersion = 0x5D;

constexpr std::uint8_t kReportIdByte = 3;
// The size includes the report id byte, so 63 bytes are payload.
constexpr std::size_t kReport = 64;

// For example, r[at]=0x12 and r[at+1]=0x34 give 0x1234, which is 4660.
inline int be16(const SimReport &r, int at) { return (r[at] << 8) | r[at + 1]; }

inline void putBe16(SimReport &r, int at, int v)
{
    // Only the low 16 bits are kept: 70000 (0x11170) is stored as 0x11 and 0x70.
    r[at] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    r[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}
