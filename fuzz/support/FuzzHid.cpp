// Linking this file is what makes a program talk to the fuzz input: it
// defines the backend factory in place of hidapi or the simulator.
#include "fuzz/support/FuzzHid.h"

#include "transport/ControllerKind.h"

#include <algorithm>
#include <cstring>

namespace {
// Every enumeration lists this one path; the open calls ignore the path they are given.
const char kPath[] = "fuzz";
// The two handles are fixed and distinct, and no call that takes a handle checks it.
constexpr HidHandle kQueryHandle = 1;
constexpr HidHandle kDeviceHandle = 2;
} // namespace

void FuzzHid::feed(const std::uint8_t *data, std::size_t size)
{
    next_ = data;
    left_ = size;
}

// Draws from the same stream getFeature reads, so selector bytes and replies interleave in input
// order.
bool FuzzHid::takeByte(std::uint8_t &byte)
{
    if (left_ == 0)
        return false;
    byte = *next_++;
    --left_;
    return true;
}

void FuzzHid::setIdentity(std::uint16_t vendorId, std::uint16_t productId)
{
    vendorId_ = vendorId;
    productId_ = productId;
}

bool FuzzHid::listInterfaces(std::vector<HidInterfaceInfo> &out)
{
    HidInterfaceInfo vendor;
    vendor.path = kPath;
    vendor.vendorId = vendorId_;
    vendor.productId = productId_;
    vendor.usagePage = kVendorUsagePage;
    vendor.usage = kVendorUsage;
    out.assign(1, vendor);
    return true;
}

HidHandle FuzzHid::openForQuery(const std::string &) { return kQueryHandle; }

bool FuzzHid::readAttributes(HidHandle, std::uint16_t &vendorId, std::uint16_t &productId)
{
    vendorId = vendorId_;
    productId = productId_;
    return true;
}

bool FuzzHid::readTopLevelUsage(HidHandle, std::uint16_t &usagePage, std::uint16_t &usage)
{
    usagePage = kVendorUsagePage;
    usage = kVendorUsage;
    return true;
}

HidHandle FuzzHid::openReadWrite(const std::string &) { return kDeviceHandle; }

bool FuzzHid::setFeature(HidHandle, const std::uint8_t *, std::size_t) { return true; }

std::size_t FuzzHid::getFeature(HidHandle, std::uint8_t *data, std::size_t len)
{
    // With the stream used up, the read returns 0, and callers see that as a failed read.
    if (left_ == 0)
        return 0;
    // A short last piece reads as if the controller had zero-filled it.
    const std::size_t taken = std::min(len, left_);
    std::memcpy(data, next_, taken);
    std::memset(data + taken, 0, len - taken);
    next_ += taken;
    left_ -= taken;
    return len;
}

void FuzzHid::close(HidHandle) {}

int FuzzHid::lastError() { return 0; }

FuzzHid &fuzzHid()
{
    // Allocated once and never deleted, so it stays usable while the program exits.
    static FuzzHid *backend = new FuzzHid();
    return *backend;
}

// Defining the factory here makes hidBackend() return the fuzz backend in any program that links
// this file.
HidBackend &hidBackend() { return fuzzHid(); }
