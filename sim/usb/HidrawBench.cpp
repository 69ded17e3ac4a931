#include "sim/usb/HidrawBench.h"

#include "sim/usb/HidDescriptors.h"
#include "sim/usb/HidrawAnswerer.h"

#include <umockdev.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// hidraw's character devices; the number only has to be consistent.
constexpr int kHidrawMajor = 244;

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

HidrawBench::HidrawBench(const std::vector<SimConfig> &controllers, const HidrawBenchLayout &layout)
    : layout_(layout)
{
    for (const SimConfig &config : controllers) {
        controllers_.push_back(std::make_unique<SimController>(config));
        answerers_.push_back(std::make_unique<HidrawAnswerer>());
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
    g_signal_connect(answers_, "client-connected", G_CALLBACK(&HidrawBench::onOpen), this);
    g_signal_connect(answers_, "client-vanished", G_CALLBACK(&HidrawBench::onClose), this);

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

    // The kernel gives a new node the lowest number free, so a controller
    // plugged in after another left may get that one's node.
    int minor = 0;
    while (usedNodes_.count(minor) != 0)
        ++minor;
    usedNodes_.insert(minor);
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
        node.appearance = ++appearances_;
        nodes_[made.node] = node;
    }
    // The testbed makes no file for a node; the programs open this one.
    const bool leaving = layout_.vendorNodeGone && answers.controller && &descriptor == &vendorDescriptor();
    const std::string file = root_ + made.node;
    if (std::FILE *created = leaving ? nullptr : std::fopen(file.c_str(), "w"))
        std::fclose(created);
    ::chmod(file.c_str(), layout_.nodeMode);

    // A node number given again keeps its answering socket: connections
    // made to the device before stay open, and are told it is gone.
    GError *error = nullptr;
    if (answered_.insert(made.node).second
        && !umockdev_testbed_attach_ioctl(testbed_, made.node.c_str(), answers_, &error)) {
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
    usedNodes_.erase(std::stoi(interface.node.substr(std::string("/dev/hidraw").size())));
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
