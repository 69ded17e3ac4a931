#pragma once

#include "transport/HidBackend.h"
#include "sim/SimConfig.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the platform's open reports for a path that names no device.
constexpr int kSimErrorFileNotFound = 2;

// A controller that answers every command as the device does, seen from the
// wire: two HID collections per device, 64-byte feature reports with report
// id 3, scrambled status and frame bytes, a loader that takes, returns and
// activates an image. Every call takes one lock: the firmware update talks
// to it from a worker thread while tests inspect it from theirs.
// Its member functions are defined in one file per device function; the
// private declarations below name the file of each group.
class SimController : public HidBackend {
public:
    explicit SimController(const SimConfig &config = SimConfig{});

    // Rebuilds the device from `config`: settings, mode, clock origin,
    // counters, log and open handles all start afresh. The clock keeps its
    // kind (real or virtual); a virtual clock restarts at 0.
    void reset(const SimConfig &config);
    SimConfig config() const;
    // Changes the description of the running device (touches, faults, ...)
    // without resetting it.
    void updateConfig(const std::function<void(SimConfig &)> &edit);

    // The cable. Unplugging invalidates every handle and removes the device
    // from the enumeration; replugging powers it up in the mode it was in.
    void unplug();
    void replug();
    bool present();
    SimMode mode();
    int firmwareMajor() const;
    int firmwareMinor() const;

    // The time source of every delay the device has (restarts, timed
    // unplug, the moving touch). Real steady clock unless switched; the
    // virtual one moves only by advanceClock.
    void useVirtualClock(bool on);
    void advanceClock(int ms);
    std::int64_t nowMs() const;

    // What the program sent, and how often it asked.
    int setFeatureCount() const;
    int getFeatureCount() const;
    // Every set-feature call with its 64 bytes, delivered or not, in order;
    // empty unless the description keeps the log (keepRequestLog).
    std::vector<SimReport> setFeatureLog() const;
    // The fault counter: set/get-feature calls since the reset, which
    // `failTransfer` numbers.
    int transferCalls() const;
    // Zeroes both counters and the log; the fault counter keeps counting.
    void clearTransferLog();
    // Handles obtained and not yet closed, of any kind.
    int openHandleCount() const;

    // The device's own memory.
    SimSettings settings() const;
    std::vector<std::uint8_t> storedImage() const;

    // Makes every read/write open fail with this system error number.
    void setOpenReadWriteFails(bool fails, int errorNumber = 5);

    // What every interface path of this device starts with, whatever its
    // appearance: a bench of several controllers sends each call by it.
    std::string pathPrefix() const;

    // HidBackend
    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override;
    HidHandle openForQuery(const std::string &path) override;
    bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) override;
    bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) override;
    HidHandle openReadWrite(const std::string &path) override;
    bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) override;
    std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) override;
    void close(HidHandle h) override;
    int lastError() override;
    // Shared by every simulated program whose controller has this ID, as if
    // they all reached one device.
    std::string lockPath(const std::string &devicePath) override;

private:
    enum class Collection { Digitizer, Pen, Vendor };
    struct OpenHandle {
        unsigned generation = 0;
        Collection collection = Collection::Digitizer;
        bool readWrite = false;
    };
    struct Event {
        std::int64_t atMs = 0;
        enum Type { Unplug, Replug, Boot } type = Unplug;
        SimMode bootMode = SimMode::Application;
    };

    // Timing and faults (SimTimingAndFaults.cpp).
    std::int64_t nowLocked() const;
    void advanceTimeline();
    void schedule(const Event &event);
    void vanish();
    void appear();
    bool isPresent() const { return attached_ && !booting_; }
    bool takeFaultySlot();
    std::size_t replyLength();
    void sleepLatency() const;

    // The USB side (SimUsb.cpp).
    bool collectionOf(const std::string &path, Collection &collection) const;
    std::string pathOf(Collection collection) const;
    std::string prefixLocked() const;
    const OpenHandle *validHandle(HidHandle h) const;

    // Power-up and the request dispatch (SimController.cpp).
    void powerUp();
    void handleRequest(const SimReport &request);
    void handleApplicationRequest(const SimReport &request);
    SimReport nextReply();

    // Identity and status (SimStatus.cpp).
    SimReport statusReply();
    SimReport versionReply() const;
    SimReport idReply() const;
    SimReport serialReply() const;
    void storeSettings(const SimReport &request);

    // Frames, touches and the test drive (SimFrames.cpp).
    void startFrame(std::uint8_t frame);
    bool fetchNamesTheFrame(std::uint8_t named) const;
    std::vector<std::uint8_t> frameStream(std::uint8_t frame) const;
    void switchTestDrive(std::uint8_t testMode);
    bool testFrameReady();
    std::vector<SimPoint> currentTouches() const;
    SimReport touchesReply() const;

    // Calibration and the touch area (SimCalibration.cpp).
    void startCalibration();
    SimReport calibrationReply();
    void storeArea(const SimReport &request);
    void storeAreaMode(std::uint8_t mode);

    // The loader and programming (SimLoader.cpp).
    void enterLoader(const SimReport &request);
    void handleLoaderRequest(const SimReport &request);
    SimReport loaderReply() const;
    std::vector<std::uint8_t> readBackStream() const;

    mutable std::mutex mutex_;
    SimConfig config_;
    std::atomic<int> latencyUs_{0};  // read before the lock is taken

    // Clock.
    bool virtualClock_ = false;
    std::int64_t virtualNowMs_ = 0;
    std::chrono::steady_clock::time_point origin_;

    // Presence.
    bool attached_ = true;
    bool booting_ = false;
    SimMode mode_ = SimMode::Application;
    unsigned generation_ = 1;
    std::vector<Event> events_;

    // Handles.
    std::map<HidHandle, OpenHandle> handles_;
    HidHandle nextHandle_ = 1;
    bool openReadWriteFails_ = false;
    int openError_ = 5;
    int lastError_ = 0;

    // Transfers.
    int transferCalls_ = 0;
    int getFeatureCalls_ = 0;  // for the short reply; survives clearTransferLog
    int setFeatureCount_ = 0;
    int getFeatureCount_ = 0;
    std::vector<SimReport> setFeatureLog_;

    // Device memory and session state.
    SimSettings settings_;
    int fwMajor_ = 0;
    int fwMinor_ = 0;
    std::uint8_t lastCommand_ = 0;
    int fetchIndex_ = 0;
    std::vector<std::uint8_t> stream_;  // multi-report reply of the last request
    bool streaming_ = false;
    std::uint8_t streamFill_ = 0;  // what follows the end of the stream
    std::uint8_t streamedFrame_ = 0;  // the frame letter being streamed; 0 none
    int statusReadsSinceTestMode_ = 0;
    bool calibrating_ = false;
    int calibrationReads_ = 0;
    std::vector<std::uint8_t> image_;  // as received, whole blocks
    std::uint32_t imageLength_ = 0;
    bool copyStarted_ = false;
    std::int64_t copyStartedAtMs_ = 0;
};
