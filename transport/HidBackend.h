#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The platform's HID operations, the only place a HID library is reached.
// hidapi implements it for real devices and sim/ for the simulated
// controller. Which one a program gets is fixed when it is linked: the
// factory hidBackend() lives in a translation unit of its own.
using HidHandle = long;
constexpr HidHandle kInvalidHid = -1;

struct HidInterfaceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Present HID interfaces (one per top-level collection) in the order the
    // system lists them. False when the list cannot be obtained at all.
    virtual bool listInterfaces(std::vector<HidInterfaceInfo> &out) = 0;
    // A handle that only allows attribute and capability queries.
    virtual HidHandle openForQuery(const std::string &path) = 0;
    virtual bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) = 0;
    virtual bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) = 0;
    // A shared read/write handle for feature transfers.
    virtual HidHandle openReadWrite(const std::string &path) = 0;
    // data[0] is the report id; len is 64 for every transfer we make.
    virtual bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) = 0;
    // How many bytes of the reply arrived in data; 0 when the transfer
    // failed. A device may answer with fewer than len bytes: the rest of
    // data is then left as it was, so only the caller can tell a whole
    // reply from the request bytes still in the buffer.
    virtual std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) = 0;
    virtual void close(HidHandle h) = 0;
    // The system's error number for the last failed open.
    virtual int lastError() = 0;
    // Where the lock between programs is for the controller at `devicePath`
    // (a path listInterfaces gave): the same for every user and environment
    // of this machine, and the same while the controller restarts into its
    // loader and back. Empty: nothing to lock (stand-ins in tools and fuzzers).
    virtual std::string lockPath(const std::string &devicePath) { (void)devicePath; return {}; }
};

// The backend this program was linked with.
HidBackend &hidBackend();
