/*
 * Provides one long-lived HID backend that forwards each call to whichever backend is chosen at
 * the moment of that call, and to the linked hidBackend() while none is chosen. The choice is an
 * atomic pointer, so a change made on one thread is seen by the next call on another. Each
 * forwarding method loads the pointer once, so a call already under way finishes on the backend it
 * started with.
 */
#include "transport/ChosenBackend.h"

#include <atomic>

namespace {

std::atomic<HidBackend *> chosen{nullptr};

HidBackend &current()
{
    HidBackend *backend = chosen.load();
    return backend ? *backend : hidBackend();
}

// The link holds one backend for the program's life; this one stands for
// whichever is chosen at the time of each call.
class ChosenBackend final : public HidBackend {
public:
    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override
    {
        return current().listInterfaces(out);
    }
    HidHandle openForQuery(const std::string &path) override { return current().openForQuery(path); }
    bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) override
    {
        return current().readAttributes(h, vendorId, productId);
    }
    bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) override
    {
        return current().readTopLevelUsage(h, usagePage, usage);
    }
    HidHandle openReadWrite(const std::string &path) override { return current().openReadWrite(path); }
    bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) override
    {
        return current().setFeature(h, data, len);
    }
    std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) override
    {
        return current().getFeature(h, data, len);
    }
    void close(HidHandle h) override { current().close(h); }
    int lastError() override { return current().lastError(); }
    std::string lockPath(const std::string &devicePath) override
    {
        return current().lockPath(devicePath);
    }
};

} // namespace

HidBackend &chosenHidBackend()
{
    // Allocated once and never freed, so the reference stays valid while static objects are
    // destroyed at exit.
    static ChosenBackend *backend = new ChosenBackend();
    return *backend;
}

void chooseHidBackend(HidBackend *backend) { chosen = backend; }
