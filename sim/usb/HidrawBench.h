#pragma once

#include "sim/SimController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

class HidrawAnswerer;

// Where the bench's devices sit and what else is plugged in beside them.
struct HidrawBenchLayout {
    int bus = 1;  // the k-th controller is on port "bus-(k+2)"
    // The USB interface that carries the vendor collection; the touch
    // digitizer has the other of 0 and 1.
    int vendorInterface = 2;
    unsigned nodeMode = 0666;  // of every /dev/hidrawN
    // The vendor collection's node file is missing while sysfs still lists
    // it: a controller caught in the middle of leaving.
    bool vendorNodeGone = false;
    struct Identity {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
    };
    // Devices that are not ours, each with one vendor collection 0xFF00 / 1
    // on interface 0, on the ports after the controllers'.
    std::vector<Identity> foreign;
};

// Simulated controllers behind hidraw nodes of a umockdev testbed: a USB
// device per controller with its digitizer and vendor interfaces, a hid
// device and a hidraw node for each. Programs started under the testbed's
// preload find them as they find the real controller, through sysfs, and
// their feature-report ioctls are answered by the controllers' own device
// code (SimController), each controller on a thread of its own: a transfer
// takes the controller's latency, and two controllers, like two real ones,
// answer at the same time.
//
// The testbed follows each controller: when it leaves (unplug, restart into
// its loader or back) its devices go, and when it comes back they come back
// with its new identity on the same port and a new node. A descriptor
// opened before a controller left keeps getting ENODEV, as from a kernel
// whose device went away.
class HidrawBench {
public:
    // The process must run under umockdev's preload.
    HidrawBench(const std::vector<SimConfig> &controllers, const HidrawBenchLayout &layout);
    ~HidrawBench();
    HidrawBench(const HidrawBench &) = delete;
    HidrawBench &operator=(const HidrawBench &) = delete;

    // Builds the devices of the controllers as they are now; false with a
    // reason when the testbed cannot be used.
    bool start(std::string &error);
    // Brings the testbed up to date with what each controller is now:
    // call it often (a controller's restarts happen on its own clock).
    void follow();

    std::vector<SimController *> controllers() const;

private:
    struct Interface {
        std::string interfacePath;  // sysfs path of the USB interface
        std::string hidPath;
        std::string hidrawPath;
        std::string node;  // /dev/hidrawN
    };
    struct Appearance {
        std::string key;  // what the controller's enumeration named it by
        std::string usbPath;
        std::vector<Interface> interfaces;
    };
    struct Node {
        SimController *controller = nullptr;  // null: a foreign device
        HidrawAnswerer *answerer = nullptr;
        HidHandle handle = kInvalidHid;
        const std::vector<std::uint8_t> *descriptor = nullptr;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::string name;
        std::string phys;
        bool gone = false;
        // Which device sits behind the node now: a number, once freed, is
        // given to the next device plugged in.
        std::uint64_t appearance = 0;
    };

    void addController(std::size_t index, const std::vector<HidInterfaceInfo> &collections);
    void removeController(std::size_t index);
    std::string addUsbDevice(int port, std::uint16_t vendorId, std::uint16_t productId,
                             const std::string &product);
    Interface addInterface(const std::string &usbPath, int port, int number, std::uint16_t vendorId,
                           std::uint16_t productId, const std::string &product,
                           const std::vector<std::uint8_t> &descriptor, const Node &answers);
    void removeInterface(const Interface &interface);

    static int onIoctl(UMockdevIoctlBase *base, UMockdevIoctlClient *client, void *self);
    // Each open of a node is a connection: it stays with the device the
    // node had then, as a kernel descriptor does.
    static void onOpen(UMockdevIoctlBase *base, UMockdevIoctlClient *client, void *self);
    static void onClose(UMockdevIoctlBase *base, UMockdevIoctlClient *client, void *self);
    static bool answerAtOnce(const Node &node, unsigned long request, std::uint8_t *bytes,
                             std::size_t size, long &result, int &error);
    static void answerFeature(const Node &node, unsigned long request, std::uint8_t *bytes,
                              std::size_t size, long &result, int &error);

    HidrawBenchLayout layout_;
    std::vector<std::unique_ptr<SimController>> controllers_;
    std::vector<std::unique_ptr<HidrawAnswerer>> answerers_;  // one per controller
    std::vector<Appearance> shown_;  // per controller; empty key: not attached
    UMockdevTestbed *testbed_ = nullptr;
    UMockdevIoctlBase *answers_ = nullptr;
    std::string root_;
    std::set<int> usedNodes_;  // hidraw numbers in use
    std::set<std::string> answered_;  // nodes whose ioctls reach onIoctl
    int nextHid_ = 1;
    int nextDevnum_ = 2;

    // The worker thread answers while follow() changes the devices.
    mutable std::mutex mutex_;
    std::map<std::string, Node> nodes_;  // by /dev path: the device there now
    std::uint64_t appearances_ = 0;
    // What each open connection was opened on: its node's appearance.
    std::map<UMockdevIoctlClient *, std::uint64_t> opened_;
};
