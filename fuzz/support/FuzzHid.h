#pragma once

#include "transport/HidBackend.h"

#include <cstddef>
#include <cstdint>

// The HID backend of the fuzz targets: one controller whose every answer is
// the next 64 bytes of the fuzz input. Enumeration, opening and set-feature
// always succeed; a get-feature past the end of the input fails, the way an
// unplugged controller's does. Command bytes of the driver come from the
// same stream, so an input is a conversation read in order.
class FuzzHid final : public HidBackend {
public:
    void feed(const std::uint8_t *data, std::size_t size);
    // The next byte of the stream; false at its end.
    bool takeByte(std::uint8_t &byte);
    // The USB identity the controller shows at the next enumeration.
    void setIdentity(std::uint16_t vendorId, std::uint16_t productId);

    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override;
    HidHandle openForQuery(const std::string &path) override;
    bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) override;
    bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) override;
    HidHandle openReadWrite(const std::string &path) override;
    bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) override;
    std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) override;
    void close(HidHandle h) override;
    int lastError() override;

private:
    const std::uint8_t *next_ = nullptr;
    std::size_t left_ = 0;
    std::uint16_t vendorId_ = 0;
    std::uint16_t productId_ = 0;
};

// The object hidBackend() returns in a fuzz target.
FuzzHid &fuzzHid();
