/*
 * Simulates the controller's USB side: enumeration lists its HID collections under paths that
 * include generation_, opening a path records a handle tagged with that generation, and later
 * calls accept the handle only while the generation still matches and the device is present.
 * Feature reports then reach handleRequest or nextReply only through a read/write handle on the
 * vendor collection. Each public method takes mutex_ and calls advanceTimeline before it reads any
 * state, and the private helpers expect that lock to be held already.
 */
#include "sim/SimController.h"

#include "sim/SimWire.h"

#include "transport/ControllerLockName.h"

#include <algorithm>
#include <cstring>

// The USB side: the HID collections of the device and their identity,
// handles that die with the enumeration they came from, and feature reports
// that only the vendor collection's read/write handle carries.

namespace {

// This identity is reported in every mode other than Application; LoaderFixed is the only mode
// that uses the second product id.
constexpr std::uint16_t kLoaderVendorId = 0x0547;
constexpr std::uint16_t kLoaderProductId = 0x5002;
constexpr std::uint16_t kLoaderFixedProductId = 0x5001;
constexpr std::uint16_t kDigitizerUsagePage = 0x0D;
constexpr std::uint16_t kDigitizerUsage = 4;
constexpr std::uint16_t kPenUsage = 1;
constexpr std::uint16_t kVendorPage = 0xFF00;
constexpr std::uint16_t kVendorUse = 1;

}  // namespace

// ---- enumeration and handles ----------------------------------------------

std::string SimController::pathOf(Collection collection) const
{
    // A fresh path per appearance, as the system gives a replugged device.
    const char *name = "/col01";
    if (collection == Collection::Vendor)
        name = "/col02";
    else if (collection == Collection::Pen)
        name = "/col03";
    return prefixLocked() + std::to_string(generation_) + name;
}

std::string SimController::pathPrefix() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return prefixLocked();
}

std::string SimController::prefixLocked() const
{
    return "sim://controller" + (config_.unit > 0 ? std::to_string(config_.unit) : std::string()) + "/";
}

// Matches only paths of the current generation, so a path kept from an earlier appearance resolves
// to nothing. A collection turned off in config_ never matches.
bool SimController::collectionOf(const std::string &path, Collection &collection) const
{
    if (!isPresent())
        return false;
    if (path == pathOf(Collection::Digitizer)) {
        collection = Collection::Digitizer;
        return true;
    }
    if (config_.penCollection && path == pathOf(Collection::Pen)) {
        collection = Collection::Pen;
        return true;
    }
    if (!config_.noVendorCollection && path == pathOf(Collection::Vendor)) {
        collection = Collection::Vendor;
        return true;
    }
    return false;
}

// An absent device is not a failure: the call returns true with an empty list.
bool SimController::listInterfaces(std::vector<HidInterfaceInfo> &out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    out.clear();
    if (!isPresent())
        return true;
    std::uint16_t vendorId = config_.appVendorId;
    std::uint16_t productId = config_.appProductId;
    if (mode_ != SimMode::Application) {
        vendorId = kLoaderVendorId;
        productId = mode_ == SimMode::LoaderFixed ? kLoaderFixedProductId : kLoaderProductId;
    }
    // The touch digitizer comes first, as the system lists this device.
    out.push_back({pathOf(Collection::Digitizer), vendorId, productId, kDigitizerUsagePage, kDigitizerUsage});
    if (config_.penCollection)
        out.push_back({pathOf(Collection::Pen), vendorId, productId, kDigitizerUsagePage, kPenUsage});
    // The entry without a path sits between the pen and vendor entries, so callers walking the
    // list meet it before the vendor collection.
    if (config_.pathlessEntry)
        out.push_back(HidInterfaceInfo{});
    if (!config_.noVendorCollection)
        out.push_back({pathOf(Collection::Vendor), vendorId, productId, kVendorPage, kVendorUse});
    return true;
}

HidHandle SimController::openForQuery(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    Collection collection;
    // A stale or unknown path fails before nextHandle_ advances, so failed opens use up no handle
    // numbers.
    if (!collectionOf(path, collection)) {
        lastError_ = kSimErrorFileNotFound;
        return kInvalidHid;
    }
    const HidHandle h = nextHandle_++;
    handles_[h] = {generation_, collection, false};
    return h;
}

HidHandle SimController::openReadWrite(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    Collection collection;
    if (!collectionOf(path, collection)) {
        lastError_ = kSimErrorFileNotFound;
        return kInvalidHid;
    }
    // This forced failure is checked only after the path resolves, so an absent device still
    // reports file-not-found.
    if (openReadWriteFails_) {
        lastError_ = openError_;
        return kInvalidHid;
    }
    // Handle numbers only grow, so a closed handle's number is never given out again by this
    // object.
    const HidHandle h = nextHandle_++;
    handles_[h] = {generation_, collection, true};
    return h;
}

const SimController::OpenHandle *SimController::validHandle(HidHandle h) const
{
    auto it = handles_.find(h);
    // A handle from an earlier appearance stays in handles_ until close, but it is refused here.
    if (it == handles_.end() || it->second.generation != generation_ || !isPresent())
        return nullptr;
    return &it->second;
}

bool SimController::readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    if (!validHandle(h))
        return false;
    // The identity follows the current mode, not the mode that was active when the handle was
    // opened.
    if (mode_ == SimMode::Application) {
        vendorId = config_.appVendorId;
        productId = config_.appProductId;
    } else {
        vendorId = kLoaderVendorId;
        productId = mode_ == SimMode::LoaderFixed ? kLoaderFixedProductId : kLoaderProductId;
    }
    return true;
}

bool SimController::readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    const OpenHandle *handle = validHandle(h);
    if (!handle)
        return false;
    if (handle->collection == Collection::Digitizer) {
        usagePage = kDigitizerUsagePage;
        usage = kDigitizerUsage;
    } else if (handle->collection == Collection::Pen) {
        usagePage = kDigitizerUsagePage;
        usage = kPenUsage;
    } else {
        usagePage = kVendorPage;
        usage = kVendorUse;
    }
    return true;
}

// Erasing an unknown handle does nothing, so closing twice is harmless.
void SimController::close(HidHandle h)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(h);
}

int SimController::lastError()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

// The path argument is unused: every collection of one config id shares a single lock file.
std::string SimController::lockPath(const std::string &)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return systemLockFile("sim-" + config_.id);
}

// ---- feature reports -------------------------------------------------------

bool SimController::setFeature(HidHandle h, const std::uint8_t *data, std::size_t len)
{
    // The latency is slept before locking, so concurrent calls on other handles are not held up
    // behind it.
    sleepLatency();
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    // The count and the log are updated before any check, so rejected requests show in both. A
    // shorter input is zero-padded to kReport and a longer one is cut off.
    ++setFeatureCount_;
    SimReport request{};
    if (data)
        std::memcpy(request.data(), data, std::min(len, kReport));
    if (config_.keepRequestLog)
        setFeatureLog_.push_back(request);

    // The faulty slot is taken on every call, before the handle checks, so rejected calls also use
    // up slots.
    const bool faulty = takeFaultySlot();
    const OpenHandle *handle = validHandle(h);
    // Only the vendor collection carries report 3, and only a read/write
    // handle may send it.
    if (faulty || !handle || !handle->readWrite || handle->collection != Collection::Vendor || !data ||
        len != kReport || request[0] != kReportIdByte)
        return false;
    handleRequest(request);
    return true;
}

std::size_t SimController::getFeature(HidHandle h, std::uint8_t *data, std::size_t len)
{
    sleepLatency();
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    ++getFeatureCount_;
    const bool faulty = takeFaultySlot();
    // The reply length is read before the checks, whether or not a reply is sent.
    const std::size_t length = replyLength();
    const OpenHandle *handle = validHandle(h);
    // Byte 0 must be the report id, and byte 1 must pass fetchNamesTheFrame before a reply is
    // taken.
    if (faulty || !handle || !handle->readWrite || handle->collection != Collection::Vendor || !data ||
        len != kReport || data[0] != kReportIdByte || !fetchNamesTheFrame(data[1]))
        return 0;
    // A short reply fills only the front of the host's buffer; what the host
    // left behind it stays.
    const SimReport reply = nextReply();
    std::memcpy(data, reply.data(), length);
    return length;
}
