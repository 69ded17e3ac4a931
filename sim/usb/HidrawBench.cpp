#include "sim/usb/HidrawBench.h"

#include "sim/usb/HidDescriptors.h"

#include <umockdev.h>

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// hidraw's character devices; the number only has to be consistent.
constexpr int kHidrawMajor = 244;
constexpr std::uint32_t kBusUsb = 3;

std::string hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string upperHex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// umockdev takes attributes and properties as NULL-ended name/value arrays.
class Pairs {
public:
    Pairs(std::initializer_list<std::pair<std::string, std::string>> pairs)
    {
        for (const auto &[name, value] : pairs) {
            texts_.push_back(name);
            texts_.push_back(value);
        }
    }
    gchar **array()
    {
        pointers_.clear();
        for (std::string &text : texts_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<std::string> texts_;
    std::vector<gchar *> pointers_;
};

std::string addDevice(UMockdevTestbed *testbed, const char *subsystem, const std::string &name,
                      const std::string &parent, Pairs attributes, Pairs properties)
{
    gchar *path = umockdev_testbed_add_devicev(testbed, subsystem, name.c_str(),
                                               parent.empty() ? nullptr : parent.c_str(),
                                               attributes.array(), properties.array());
    std::string result = path ? path : "";
    g_free(path);
    return result;
}

const char *collectionSuffix(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.c_str() + slash + 1;
}

} // namespace

// Runs the feature requests of one controller in the order they came, on
// a thread of its own, and completes each.
class HidrawBench::Answerer {
public:
    Answerer() : thread_([this] { run(); }) {}
    ~Answerer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Requests still queued are answered before the end: their
            // callers wait for them.
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

HidrawBench::HidrawBench(const std::vector<SimConfig> &controllers, const HidrawBenchLayout &layout)
    : layout_(layout)
{
    for (const SimConfig &config : controllers) {
        controllers_.push_back(std::make_unique<SimController>(config));
        answerers_.push_back(std::make_unique<Answerer>());
    }
    shown_.resize(controllers_.size());
}

HidrawBench::~HidrawBench()
{
    answerers_.clear();
    if (testbed_)
        g_object_unref(testbed_);
    if (answers_)
        g_object_unref(answers_);
}

std::vector<SimController *> HidrawBench::controllers() const
{
    std::vector<SimController *> all;
    for (const auto &controller : controllers_)
        all.push_back(controller.get());
    return all;
}

bool HidrawBench::start(std::string &error)
{
    testbed_ = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) {
        // Without the preload the testbed cannot add a device (it looks
        // for the parents in the real /sys), and no child would see one.
        error = "not running under umockdev's preload (libumockdev-preload.so.0)";
        return false;
    }
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
    // A user other than the one who made it must be able to look in, as
    // everybody may read the real /sys: a node's own mode is what keeps them
    // out.
    ::chmod(root_.c_str(), 0755);

    answers_ = umockdev_ioctl_base_new();
    g_signal_connect(answers_, "handle-ioctl", G_CALLBACK(&HidrawBench::onIoctl), this);

    // The controllers' nodes come first, numbered as without the others.
    follow();
    for (std::size_t k = 0; k < layout_.foreign.size(); ++k) {
        const HidrawBenchLayout::Identity &device = layout_.foreign[k];
        const int port = 2 + static_cast<int>(controllers_.size() + k);
        const std::string usb = addUsbDevice(port, device.vendorId, device.productId, "Other device");
        Node answers;
        answers.descriptor = &vendorDescriptor();
        answers.vendorId = device.vendorId;
        answers.productId = device.productId;
        addInterface(usb, port, 0, device.vendorId, device.productId, "Other device",
                     vendorDescriptor(), answers);
    }
    return true;
}

void HidrawBench::follow()
{
    for (std::size_t k = 0; k < controllers_.size(); ++k) {
        std::vector<HidInterfaceInfo> collections;
        controllers_[k]->listInterfaces(collections);
        // A path of the controller's enumeration changes with each of its
        // appearances: the devices are rebuilt when it does.
        const std::string key = collections.empty() ? std::string() : collections.front().path;
        if (key == shown_[k].key)
            continue;
        removeController(k);
        if (!collections.empty())
            addController(k, collections);
    }
}

std::string HidrawBench::addUsbDevice(int port, std::uint16_t vendorId, std::uint16_t productId,
                                      const std::string &product)
{
    const std::string bus = std::to_string(layout_.bus);
    const std::string devnum = std::to_string(nextDevnum_++);
    return addDevice(testbed_, "usb", "usb" + bus + "/" + bus + "-" + std::to_string(port), "",
                     {{"idVendor", hex4(vendorId)},
                      {"idProduct", hex4(productId)},
                      {"bcdDevice", "0100"},
                      {"busnum", bus},
                      {"devnum", devnum},
                      {"manufacturer", "Controller maker"},
                      {"product", product},
                      {"speed", "12"}},
                     {{"DEVTYPE", "usb_device"},
                      {"BUSNUM", bus},
                      {"DEVNUM", devnum},
                      {"PRODUCT", hex4(vendorId) + "/" + hex4(productId) + "/100"}});
}

HidrawBench::Interface HidrawBench::addInterface(const std::string &usbPath, int port, int number,
                                                 std::uint16_t vendorId, std::uint16_t productId,
                                                 const std::string &product,
                                                 const std::vector<std::uint8_t> &descriptor,
                                                 const Node &answers)
{
    const std::string bus = std::to_string(layout_.bus);
    const std::string portName = bus + "-" + std::to_string(port);
    Interface made;
    char interfaceNumber[4];
    std::snprintf(interfaceNumber, sizeof interfaceNumber, "%02x", number);
    made.interfacePath = addDevice(testbed_, "usb", portName + ":1." + std::to_string(number), usbPath,
                                   {{"bInterfaceNumber", interfaceNumber},
                                    {"bInterfaceClass", "03"},
                                    {"bAlternateSetting", " 0"}},
                                   {{"DEVTYPE", "usb_interface"}, {"INTERFACE", "3/0/0"}});

    const std::string hidName =
        "0003:" + upperHex(vendorId, 4) + ":" + upperHex(productId, 4) + "." + upperHex(nextHid_++, 4);
    const std::string phys = "usb-0000:00:14.0-" + std::to_string(port) + "/input" + std::to_string(number);
    const std::string hidId = "0003:" + upperHex(vendorId, 8) + ":" + upperHex(productId, 8);
    made.hidPath = addDevice(testbed_, "hid", hidName, made.interfacePath, {},
                             {{"HID_ID", hidId},
                              {"HID_NAME", product},
                              {"HID_PHYS", phys},
                              {"HID_UNIQ", ""},
                              {"MODALIAS", "hid:b0003g0001v0000" + upperHex(vendorId, 4) + "p0000"
                                               + upperHex(productId, 4)}});
    std::vector<std::uint8_t> bytes = descriptor;
    umockdev_testbed_set_attribute_binary(testbed_, made.hidPath.c_str(), "report_descriptor",
                                          bytes.data(), static_cast<int>(bytes.size()));

    const int minor = nextNode_++;
    const std::string name = "hidraw" + std::to_string(minor);
    made.node = "/dev/" + name;
    made.hidrawPath = addDevice(testbed_, "hidraw", "hidraw/" + name, made.hidPath,
                                {{"dev", std::to_string(kHidrawMajor) + ":" + std::to_string(minor)}},
                                {{"DEVNAME", made.node},
                                 {"MAJOR", std::to_string(kHidrawMajor)},
                                 {"MINOR", std::to_string(minor)}});
    // hidapi reads the report descriptor and the identity through this link.
    umockdev_testbed_set_attribute_link(testbed_, made.hidrawPath.c_str(), "device", "../..");

    {
        std::lock_guard<std::mutex> lock(mutex_);
        Node node = answers;
        node.name = product;
        node.phys = phys;
        nodes_[made.node] = node;
    }
    // The testbed makes no file for a node; the programs open this one.
    const bool leaving = layout_.vendorNodeGone && answers.controller && &descriptor == &vendorDescriptor();
    const std::string file = root_ + made.node;
    if (std::FILE *created = leaving ? nullptr : std::fopen(file.c_str(), "w"))
        std::fclose(created);
    ::chmod(file.c_str(), layout_.nodeMode);

    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, made.node.c_str(), answers_, &error)) {
        std::fprintf(stderr, "ctrltool_usbsim: %s cannot be answered: %s\n", made.node.c_str(),
                     error ? error->message : "?");
        g_clear_error(&error);
    }
    // The preload connects to a node's socket on every open of the node, also
    // on one the node's mode refused, and ends a program that may not
    // connect: the node's mode alone must say who may use it.
    ::chmod((root_ + "/ioctl" + made.node).c_str(), 0666);
    return made;
}

void HidrawBench::addController(std::size_t index, const std::vector<HidInterfaceInfo> &collections)
{
    SimController &controller = *controllers_[index];
    const int port = 2 + static_cast<int>(index);
    const HidInterfaceInfo &first = collections.front();
    const std::string product = "Touch controller";
    Appearance shown;
    shown.key = first.path;
    shown.usbPath = addUsbDevice(port, first.vendorId, first.productId, product);
    const int digitizerInterface = layout_.vendorInterface == 0 ? 1 : 0;
    // Each collection is an interface of its own, in the order of their
    // numbers, as the system lists them.
    std::vector<std::pair<int, const HidInterfaceInfo *>> ordered;
    for (const HidInterfaceInfo &collection : collections) {
        const std::string suffix = collectionSuffix(collection.path);
        if (suffix == std::string("col01"))
            ordered.emplace_back(digitizerInterface, &collection);
        else if (suffix == std::string("col02"))
            ordered.emplace_back(layout_.vendorInterface, &collection);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[number, collection] : ordered) {
        Node answers;
        answers.controller = &controller;
        answers.answerer = answerers_[index].get();
        answers.handle = controller.openReadWrite(collection->path);
        answers.descriptor = collection->usagePage == 0xFF00 ? &vendorDescriptor() : &digitizerDescriptor();
        answers.vendorId = collection->vendorId;
        answers.productId = collection->productId;
        shown.interfaces.push_back(addInterface(shown.usbPath, port, number, collection->vendorId,
                                                collection->productId, product, *answers.descriptor,
                                                answers));
    }
    shown_[index] = shown;
}

void HidrawBench::removeInterface(const Interface &interface)
{
    HidHandle handle = kInvalidHid;
    SimController *controller = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Node &node = nodes_[interface.node];
        node.gone = true;
        std::swap(handle, node.handle);
        controller = node.controller;
    }
    if (controller && handle != kInvalidHid)
        controller->close(handle);
    // Bottom up: a parent removed before its children leaves the testbed
    // unable to add at their places again.
    umockdev_testbed_remove_device(testbed_, interface.hidrawPath.c_str());
    umockdev_testbed_remove_device(testbed_, interface.hidPath.c_str());
    umockdev_testbed_remove_device(testbed_, interface.interfacePath.c_str());
}

void HidrawBench::removeController(std::size_t index)
{
    Appearance &shown = shown_[index];
    if (shown.key.empty())
        return;
    for (const Interface &interface : shown.interfaces)
        removeInterface(interface);
    umockdev_testbed_remove_device(testbed_, shown.usbPath.c_str());
    shown = Appearance{};
}

// ---- the answers -----------------------------------------------------------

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
    }
    // Opened before the device went away: the kernel's answer to a hidraw
    // descriptor whose device is gone.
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
