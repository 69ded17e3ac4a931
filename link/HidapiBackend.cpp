// The real HID backend: hidapi. Linking this file is what makes a program
// talk to real hardware.
#include "link/HidBackend.h"

#include "link/ControllerLockName.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HidapiBackend final : public HidBackend {
public:
    HidapiBackend() { hid_init(); }

    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        out.clear();
        known_.clear();
        cursor_ = 0;
        locks_.clear();
        // hidapi lists one entry per top-level collection, with its usage.
        hid_device_info *list = hid_enumerate(0, 0);
        for (hid_device_info *d = list; d; d = d->next) {
            HidInterfaceInfo info;
            info.path = d->path ? d->path : "";
            // The lock is named now, while the list is fresh: a controller
            // that is being unplugged loses its nodes one by one, and a node
            // whose port was looked up a moment later than its sibling's
            // would make one controller count as two. A node that has gone
            // already is not listed at all.
            std::string lock;
            if (!info.path.empty() && !portLock(info.path, lock))
                continue;
            locks_[info.path] = lock;
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            out.push_back(info);
            known_.push_back(info);
        }
        hid_free_enumeration(list);
        return true;
    }

    HidHandle openForQuery(const std::string &path) override
    {
        // hidapi answers attribute and usage queries from the enumeration
        // itself, so a query handle refers to an entry of the last list.
        // One hidraw node can carry several collections under one path; the
        // link walks the list in order, so the next entry with this path is
        // the one meant.
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = cursor_; i < known_.size(); ++i) {
            if (known_[i].path == path) {
                cursor_ = i + 1;
                const HidHandle h = nextHandle_++;
                queries_.emplace(h, i);
                return h;
            }
        }
        return kInvalidHid;
    }

    bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const HidInterfaceInfo *info = queryInfo(h);
        if (!info)
            return false;
        vendorId = info->vendorId;
        productId = info->productId;
        return true;
    }

    bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const HidInterfaceInfo *info = queryInfo(h);
        if (!info)
            return false;
        usagePage = info->usagePage;
        usage = info->usage;
        return true;
    }

    HidHandle openReadWrite(const std::string &path) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errno = 0;
        hid_device *device = hid_open_path(path.c_str());
        if (!device) {
            lastError_ = errno;
            return kInvalidHid;
        }
        const HidHandle h = nextHandle_++;
        devices_.emplace(h, device);
        return h;
    }

    bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) override
    {
        hid_device *device = deviceFor(h);
        return device && hid_send_feature_report(device, data, len) >= 0;
    }

    std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) override
    {
        hid_device *device = deviceFor(h);
        if (!device)
            return 0;
        // hidapi counts the report id byte it was handed in data[0].
        const int received = hid_get_feature_report(device, data, len);
        return received > 0 ? static_cast<std::size_t>(received) : 0;
    }

    void close(HidHandle h) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queries_.erase(h);
        auto it = devices_.find(h);
        if (it != devices_.end()) {
            hid_close(it->second);
            devices_.erase(it);
        }
    }

    int lastError() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastError_;
    }

    std::string lockPath(const std::string &devicePath) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto known = locks_.find(devicePath);
            if (known != locks_.end())
                return known->second;
        }
        std::string lock;
        portLock(devicePath, lock);
        return lock;
    }

private:
    // The lock of the controller at `devicePath` into `lock`; false when
    // the node has gone.
    static bool portLock(const std::string &devicePath, std::string &lock)
    {
        struct stat node {};
        if (::stat(devicePath.c_str(), &node) != 0) {
            lock = systemLockFile(devicePath);
            return errno != ENOENT && errno != ENODEV;
        }
        if (!S_ISCHR(node.st_mode)) {
            lock = systemLockFile(devicePath);
            return true;
        }
        // A hidraw node. The controller gets a new one when it restarts into
        // its loader, but stays on the same USB port: the lock is named after
        // the port ("1-2"), found above the node in sysfs.
        const std::string name = devicePath.substr(devicePath.rfind('/') + 1);
        const std::string classEntry = "/sys/class/hidraw/" + name;
        if (char *real = ::realpath((classEntry + "/device").c_str(), nullptr)) {
            std::string dir = real;
            std::free(real);
            while (dir.size() > 1) {
                if (::access((dir + "/busnum").c_str(), F_OK) == 0) {
                    lock = systemLockFile("usb-" + dir.substr(dir.rfind('/') + 1));
                    return true;
                }
                dir.erase(dir.rfind('/'));
            }
        }
        // No USB device above it: the node itself is the lock. A node whose
        // device has left sysfs is on its way out.
        lock = devicePath;
        return ::access(classEntry.c_str(), F_OK) == 0 || errno != ENOENT;
    }

    const HidInterfaceInfo *queryInfo(HidHandle h) const
    {
        auto q = queries_.find(h);
        if (q == queries_.end())
            return nullptr;
        return q->second < known_.size() ? &known_[q->second] : nullptr;
    }

    hid_device *deviceFor(HidHandle h)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = devices_.find(h);
        return it == devices_.end() ? nullptr : it->second;
    }

    std::mutex mutex_;
    std::vector<HidInterfaceInfo> known_;
    std::size_t cursor_ = 0;
    std::map<HidHandle, std::size_t> queries_;
    std::map<HidHandle, hid_device *> devices_;
    std::map<std::string, std::string> locks_;  // of the last list's paths
    HidHandle nextHandle_ = 1;
    int lastError_ = 0;
};

} // namespace

HidBackend &hidBackend()
{
    static HidapiBackend *backend = new HidapiBackend();
    return *backend;
}
