#pragma once

#include "transport/HidBackend.h"
#include "sim/SimController.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Several simulated controllers on one machine, as the program's HID
// backend sees them: their interfaces listed one controller after the other,
// each call sent to the controller whose interface it names. Each controller
// keeps its own state, its own lock and its own handles; the bench only
// renumbers the handles so that two controllers' never collide.
class SimBench final : public HidBackend {
public:
    // The controllers are the caller's and outlive the bench.
    explicit SimBench(std::vector<SimController *> controllers);

    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override;
    HidHandle openForQuery(const std::string &path) override;
    bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) override;
    bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) override;
    HidHandle openReadWrite(const std::string &path) override;
    bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) override;
    std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) override;
    void close(HidHandle h) override;
    int lastError() override;
    std::string lockPath(const std::string &devicePath) override;

private:
    struct Routed {
        SimController *controller = nullptr;
        HidHandle inner = kInvalidHid;
    };
    SimController *owner(const std::string &path) const;
    Routed routed(HidHandle h);
    HidHandle remember(SimController *controller, HidHandle inner);

    std::vector<SimController *> controllers_;
    std::mutex mutex_;
    std::map<HidHandle, Routed> handles_;
    HidHandle nextHandle_ = 1;
    SimController *lastOpened_ = nullptr;
};
