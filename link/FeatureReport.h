#pragma once

#include <cstdint>
#include <cstring>

// Every exchange with the controller is one 64-byte HID feature report.
// In a request byte 0 is the report id and byte 1 the command; in a response
// all 64 bytes are data (the controller puts data in byte 0 as well).
constexpr int kReportSize = 64;
constexpr std::uint8_t kReportId = 3;

struct FeatureReport {
    std::uint8_t bytes[kReportSize] = {};

    void clear() { std::memset(bytes, 0, sizeof bytes); }
    std::uint8_t &operator[](int i) { return bytes[i]; }
    std::uint8_t operator[](int i) const { return bytes[i]; }
    std::uint8_t *data() { return bytes; }
    const std::uint8_t *data() const { return bytes; }
};
