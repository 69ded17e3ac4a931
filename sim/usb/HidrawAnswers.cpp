// How the bench's nodes answer the programs' ioctls: identity and report
// descriptor at once, feature reports by the controller's own device code on
// the controller's answerer thread.
#include "sim/usb/HidrawBench.h"

#include "sim/usb/HidrawAnswerer.h"

#include <umockdev.h>

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr std::uint32_t kBusUsb = 3;
} // namespace

void HidrawBench::onOpen(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    auto *bench = static_cast<HidrawBench *>(self);
    std::lock_guard<std::mutex> lock(bench->mutex_);
    auto it = bench->nodes_.find(umockdev_ioctl_client_get_devnode(client));
    bench->opened_[client] = it != bench->nodes_.end() && !it->second.gone ? it->second.appearance : 0;
}

void HidrawBench::onClose(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    auto *bench = static_cast<HidrawBench *>(self);
    std::lock_guard<std::mutex> lock(bench->mutex_);
    bench->opened_.erase(client);
}

int HidrawBench::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    auto *bench = static_cast<HidrawBench *>(self);
    const std::string devnode = umockdev_ioctl_client_get_devnode(client);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    // Every request is completed, whatever it was: a caller whose request
    // stays open waits for good.
    auto complete = [client](long result, int error) {
        umockdev_ioctl_client_complete(client, result, result < 0 ? error : 0);
    };

    Node node;
    {
        std::lock_guard<std::mutex> lock(bench->mutex_);
        auto it = bench->nodes_.find(devnode);
        if (it != bench->nodes_.end())
            node = it->second;
        auto opened = bench->opened_.find(client);
        if (opened != bench->opened_.end() && opened->second != node.appearance)
            node.gone = true;
    }
    // Opened before the device went away (the node may have another device
    // by now): the kernel's answer to a hidraw descriptor whose device is
    // gone.
    if (!node.descriptor || node.gone) {
        complete(-1, ENODEV);
        return TRUE;
    }
    if (_IOC_TYPE(request) != 'H') {
        complete(-1, ENOTTY);
        return TRUE;
    }
    const std::size_t size = _IOC_SIZE(request);
    GError *error = nullptr;
    // The caller's memory is fetched here, on the testbed's thread that
    // owns the connection; the answer only writes into the copy.
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (error || !data) {
        g_clear_error(&error);
        if (data)
            g_object_unref(data);
        complete(-1, EFAULT);
        return TRUE;
    }

    long result = -1;
    int errorNumber = EINVAL;
    if (answerAtOnce(node, request, data->data, size, result, errorNumber)) {
        complete(result, errorNumber);
        g_object_unref(data);
        return TRUE;
    }
    g_object_ref(client);
    node.answerer->post([node, request, data, size, client] {
        long result = -1;
        int errorNumber = EINVAL;
        answerFeature(node, request, data->data, size, result, errorNumber);
        umockdev_ioctl_client_complete(client, result, result < 0 ? errorNumber : 0);
        g_object_unref(data);
        g_object_unref(client);
    });
    return TRUE;
}

bool HidrawBench::answerAtOnce(const Node &node, unsigned long request, std::uint8_t *bytes,
                               std::size_t size, long &result, int &error)
{
    const std::vector<std::uint8_t> &descriptor = *node.descriptor;
    auto copyText = [&](const std::string &text) {
        const std::size_t n = std::min(size, text.size() + 1);
        std::memcpy(bytes, text.c_str(), n);
        result = static_cast<long>(n);
    };

    switch (_IOC_NR(request)) {
    case _IOC_NR(HIDIOCGRDESCSIZE):
        if (size >= sizeof(int)) {
            const int length = static_cast<int>(descriptor.size());
            std::memcpy(bytes, &length, sizeof length);
            result = 0;
        }
        return true;
    case _IOC_NR(HIDIOCGRDESC):
        if (size >= sizeof(hidraw_report_descriptor)) {
            hidraw_report_descriptor asked{};
            std::memcpy(&asked, bytes, sizeof asked);
            if (asked.size > HID_MAX_DESCRIPTOR_SIZE)
                return true;
            const std::size_t n = std::min<std::size_t>(asked.size, descriptor.size());
            std::memcpy(asked.value, descriptor.data(), n);
            std::memcpy(bytes, &asked, sizeof asked);
            result = 0;
        }
        return true;
    case _IOC_NR(HIDIOCGRAWINFO):
        if (size >= sizeof(hidraw_devinfo)) {
            hidraw_devinfo info{};
            info.bustype = kBusUsb;
            info.vendor = static_cast<__s16>(node.vendorId);
            info.product = static_cast<__s16>(node.productId);
            std::memcpy(bytes, &info, sizeof info);
            result = 0;
        }
        return true;
    case _IOC_NR(HIDIOCGRAWNAME(0)):
        copyText(node.name);
        return true;
    case _IOC_NR(HIDIOCGRAWPHYS(0)):
        copyText(node.phys);
        return true;
    case 0x08:  // HIDIOCGRAWUNIQ: no serial number
        copyText("");
        return true;
    case _IOC_NR(HIDIOCSFEATURE(0)):
    case _IOC_NR(HIDIOCGFEATURE(0)):
        // A foreign device takes no report, as one that stalls the request.
        if (node.controller)
            return false;
        error = EPIPE;
        return true;
    default:
        return true;
    }
}

// Only the controller's device code decides what a report does.
void HidrawBench::answerFeature(const Node &node, unsigned long request, std::uint8_t *bytes,
                                std::size_t size, long &result, int &error)
{
    error = EPIPE;
    if (_IOC_NR(request) == _IOC_NR(HIDIOCSFEATURE(0))) {
        if (node.controller->setFeature(node.handle, bytes, size))
            result = static_cast<long>(size);
        return;
    }
    const std::size_t received = node.controller->getFeature(node.handle, bytes, size);
    if (received > 0)
        result = static_cast<long>(received);
}
