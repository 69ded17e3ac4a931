#include "sim/SimController.h"

#include "sim/SimScramble.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Requests the device understands, as they appear in byte 1.
constexpr std::uint8_t kCmdTouchEnable = 0x01;
constexpr std::uint8_t kCmdStartCalibration = 0x02;
constexpr std::uint8_t kCmdTouchArea = 0x03;
constexpr std::uint8_t kCmdThreshold = 0x04;
constexpr std::uint8_t kCmdAreaMode = 0x05;
constexpr std::uint8_t kCmdDownloadHeader = 0x0B;
constexpr std::uint8_t kCmdDownloadBlock = 0x0C;
constexpr std::uint8_t kCmdProgramStage = 0x0D;
constexpr std::uint8_t kCmdWriteSettings = 0x0F;
constexpr std::uint8_t kCmdTestMode = 0x3F;
constexpr std::uint8_t kCmdStatus = 0x50;
constexpr std::uint8_t kCmdTouches = 0x51;
constexpr std::uint8_t kFrameThreshold = 'R';
constexpr std::uint8_t kFrameRaw = 'S';
constexpr std::uint8_t kFrameTest = 'U';
constexpr std::uint8_t kCmdCalibration = 0x54;
constexpr std::uint8_t kCmdId = 0x57;
constexpr std::uint8_t kCmdEnterLoader = 0x59;
constexpr std::uint8_t kCmdReadBack = 0x5A;
constexpr std::uint8_t kCmdSerial = 0x5B;
constexpr std::uint8_t kCmdCopyStatus = 0x5C;
constexpr std::uint8_t kCmdVersion = 0x5D;

constexpr std::uint8_t kReportIdByte = 3;
constexpr std::size_t kReport = 64;

constexpr std::uint16_t kLoaderVendorId = 0x0547;
constexpr std::uint16_t kLoaderProductId = 0x5002;
constexpr std::uint16_t kLoaderFixedProductId = 0x5001;
constexpr std::uint16_t kDigitizerUsagePage = 0x0D;
constexpr std::uint16_t kDigitizerUsage = 4;
constexpr std::uint16_t kVendorPage = 0xFF00;
constexpr std::uint16_t kVendorUse = 1;

// The firmware restarts (into its loader or back) in about a second.
constexpr int kRestartMs = 1000;
constexpr std::uint32_t kFlashCapacity = 122880;
constexpr int kImageBlockBytes = 60;
constexpr std::uint8_t kCopyDone = 0x63;

// Calibration: one target after the other, progress in steps of 10 to 150.
constexpr int kCalibrationSteps[] = {1, 2, 3, 10};
constexpr int kCalibrationFinished = 4;
constexpr int kProgressStep = 10;
constexpr int kProgressComplete = 150;
constexpr int kReadsPerTarget = kProgressComplete / kProgressStep + 1;

// A ReadTouches reply has room for 15 entries after its count byte.
constexpr int kMaxTouchesPerReply = 15;
// The sensor test's second frame stands this much above the first.
constexpr int kTestDriveRise = 50;
constexpr int kStatusReadsUntilFrameReady = 3;

// The moving demo touch circles the middle of the foil.
constexpr double kCircleCentre = 2048.0;
constexpr double kCircleRadius = 1400.0;
constexpr double kCirclePeriodMs = 4000.0;

// Errors of the platform's open call as the program reports them.
constexpr int kErrorFileNotFound = 2;

constexpr double kPi = 3.14159265358979323846;

int be16(const SimReport &r, int at) { return (r[at] << 8) | r[at + 1]; }

void putBe16(SimReport &r, int at, int v)
{
    r[at] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    r[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

int clampCount(int v) { return std::clamp(v, 0, 255); }

// The controller keeps the area on 0..4095. The program reads it back as
// v * screen / 4095, truncated, so rounding up here makes a written pixel
// value read back unchanged.
int pixelToScale(int pixel, int screen)
{
    const std::int64_t scaled = (static_cast<std::int64_t>(pixel) * 4095 + screen - 1) / screen;
    return static_cast<int>(std::clamp<std::int64_t>(scaled, 0, 4095));
}

}  // namespace

SimController::SimController(const SimConfig &config)
{
    reset(config);
}

void SimController::reset(const SimConfig &config)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
    latencyUs_ = std::max(0, config.latencyUs);
    origin_ = std::chrono::steady_clock::now();
    virtualNowMs_ = 0;

    attached_ = !config.startUnplugged;
    booting_ = false;
    mode_ = config.mode;
    ++generation_;
    events_.clear();
    if (config.unplugAfterMs >= 0)
        schedule({config.unplugAfterMs, Event::Unplug, SimMode::Application});
    if (config.replugAfterMs >= 0)
        schedule({config.replugAfterMs, Event::Replug, SimMode::Application});

    handles_.clear();
    openReadWriteFails_ = false;
    openError_ = 5;
    lastError_ = 0;

    transferCalls_ = 0;
    setFeatureCount_ = 0;
    getFeatureCount_ = 0;
    setFeatureLog_.clear();

    settings_ = config.settings;
    fwMajor_ = config.fwMajor;
    fwMinor_ = config.fwMinor;
    image_.clear();
    imageLength_ = 0;
    copyStarted_ = false;
    powerUp();
}

SimConfig SimController::config() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

void SimController::updateConfig(const std::function<void(SimConfig &)> &edit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    edit(config_);
    latencyUs_ = std::max(0, config_.latencyUs);
}

// ---- time and presence ----------------------------------------------------

std::int64_t SimController::nowLocked() const
{
    if (virtualClock_)
        return virtualNowMs_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin_)
        .count();
}

std::int64_t SimController::nowMs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nowLocked();
}

void SimController::useVirtualClock(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (on == virtualClock_)
        return;
    // Time carries on from where the other clock stood.
    if (on) {
        virtualNowMs_ = nowLocked();
    } else {
        origin_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(virtualNowMs_);
    }
    virtualClock_ = on;
}

void SimController::advanceClock(int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ms <= 0)
        return;
    if (virtualClock_)
        virtualNowMs_ += ms;
    else
        origin_ -= std::chrono::milliseconds(ms);
    advanceTimeline();
}

void SimController::schedule(const Event &event)
{
    auto at = std::upper_bound(events_.begin(), events_.end(), event.atMs,
                               [](std::int64_t t, const Event &e) { return t < e.atMs; });
    events_.insert(at, event);
}

void SimController::advanceTimeline()
{
    const std::int64_t now = nowLocked();
    while (!events_.empty() && events_.front().atMs <= now) {
        const Event event = events_.front();
        events_.erase(events_.begin());
        const bool wasPresent = isPresent();
        switch (event.type) {
        case Event::Unplug:
            attached_ = false;
            break;
        case Event::Replug:
            attached_ = true;
            break;
        case Event::Boot:
            booting_ = false;
            mode_ = event.bootMode;
            break;
        }
        if (wasPresent && !isPresent())
            vanish();
        else if (!wasPresent && isPresent())
            appear();
    }
}

// Every handle of the old enumeration dies with the device.
void SimController::vanish()
{
    ++generation_;
}

void SimController::appear()
{
    ++generation_;
    powerUp();
}

// What a power cycle clears; the settings live in the device's flash.
void SimController::powerUp()
{
    settings_.testMode = 0;
    statusReadsSinceTestMode_ = 0;
    calibrating_ = false;
    calibrationReads_ = 0;
    lastCommand_ = 0;
    fetchIndex_ = 0;
    stream_.clear();
    streaming_ = false;
    streamFill_ = 0;
}

void SimController::unplug()
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    const bool wasPresent = isPresent();
    attached_ = false;
    if (wasPresent)
        vanish();
}

void SimController::replug()
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    const bool wasPresent = isPresent();
    attached_ = true;
    if (!wasPresent && isPresent())
        appear();
}

bool SimController::present()
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    return isPresent();
}

SimMode SimController::mode()
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    return mode_;
}

int SimController::firmwareMajor() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fwMajor_;
}

int SimController::firmwareMinor() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fwMinor_;
}

// ---- inspection ------------------------------------------------------------

int SimController::setFeatureCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return setFeatureCount_;
}

int SimController::getFeatureCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return getFeatureCount_;
}

std::vector<SimReport> SimController::setFeatureLog() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return setFeatureLog_;
}

void SimController::clearTransferLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    setFeatureCount_ = 0;
    getFeatureCount_ = 0;
    setFeatureLog_.clear();
}

int SimController::openHandleCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(handles_.size());
}

SimSettings SimController::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

std::vector<std::uint8_t> SimController::storedImage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = std::min<std::size_t>(imageLength_, image_.size());
    return {image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(n)};
}

void SimController::setOpenReadWriteFails(bool fails, int errorNumber)
{
    std::lock_guard<std::mutex> lock(mutex_);
    openReadWriteFails_ = fails;
    openError_ = errorNumber;
}

// ---- enumeration and handles ----------------------------------------------

std::string SimController::pathOf(Collection collection) const
{
    // A fresh path per appearance, as the system gives a replugged device.
    return "sim://controller/" + std::to_string(generation_) +
           (collection == Collection::Digitizer ? "/col01" : "/col02");
}

bool SimController::collectionOf(const std::string &path, Collection &collection) const
{
    if (!isPresent())
        return false;
    if (path == pathOf(Collection::Digitizer)) {
        collection = Collection::Digitizer;
        return true;
    }
    if (!config_.noVendorCollection && path == pathOf(Collection::Vendor)) {
        collection = Collection::Vendor;
        return true;
    }
    return false;
}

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
    if (!config_.noVendorCollection)
        out.push_back({pathOf(Collection::Vendor), vendorId, productId, kVendorPage, kVendorUse});
    return true;
}

HidHandle SimController::openForQuery(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    Collection collection;
    if (!collectionOf(path, collection)) {
        lastError_ = kErrorFileNotFound;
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
        lastError_ = kErrorFileNotFound;
        return kInvalidHid;
    }
    if (openReadWriteFails_) {
        lastError_ = openError_;
        return kInvalidHid;
    }
    const HidHandle h = nextHandle_++;
    handles_[h] = {generation_, collection, true};
    return h;
}

const SimController::OpenHandle *SimController::validHandle(HidHandle h) const
{
    auto it = handles_.find(h);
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
    } else {
        usagePage = kVendorPage;
        usage = kVendorUse;
    }
    return true;
}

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

// ---- transfers -------------------------------------------------------------

void SimController::sleepLatency() const
{
    const int us = latencyUs_;
    if (us <= 0)
        return;
    // A bus transfer takes its time and not more: the scheduler oversleeps
    // by tens of microseconds, so sleep short of the deadline and wait out
    // the rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    constexpr int kSpinUs = 150;
    if (us > kSpinUs)
        std::this_thread::sleep_for(std::chrono::microseconds(us - kSpinUs));
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

bool SimController::takeFaultySlot()
{
    ++transferCalls_;
    return config_.failTransfer > 0 && transferCalls_ == config_.failTransfer;
}

bool SimController::setFeature(HidHandle h, const std::uint8_t *data, std::size_t len)
{
    sleepLatency();
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    ++setFeatureCount_;
    SimReport request{};
    if (data)
        std::memcpy(request.data(), data, std::min(len, kReport));
    setFeatureLog_.push_back(request);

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

bool SimController::getFeature(HidHandle h, std::uint8_t *data, std::size_t len)
{
    sleepLatency();
    std::lock_guard<std::mutex> lock(mutex_);
    advanceTimeline();
    ++getFeatureCount_;
    const bool faulty = takeFaultySlot();
    const OpenHandle *handle = validHandle(h);
    if (faulty || !handle || !handle->readWrite || handle->collection != Collection::Vendor || !data ||
        len != kReport || data[0] != kReportIdByte)
        return false;
    const SimReport reply = nextReply();
    std::memcpy(data, reply.data(), kReport);
    return true;
}

// ---- the firmware ----------------------------------------------------------

void SimController::handleRequest(const SimReport &request)
{
    lastCommand_ = request[1];
    fetchIndex_ = 0;
    streaming_ = false;
    stream_.clear();
    if (mode_ == SimMode::Application)
        handleApplicationRequest(request);
    else
        handleLoaderRequest(request);
}

void SimController::handleApplicationRequest(const SimReport &request)
{
    switch (request[1]) {
    case kCmdTouchEnable:
        settings_.touchEnable = request[2];
        break;
    case kCmdStartCalibration:
        calibrating_ = true;
        calibrationReads_ = 0;
        break;
    case kCmdTouchArea:
        storeArea(request);
        break;
    case kCmdThreshold:
        settings_.threshold = request[2];
        break;
    case kCmdAreaMode:
        settings_.areaMode = static_cast<std::int8_t>(request[2]);
        break;
    case kCmdWriteSettings:
        settings_.filter = static_cast<std::int8_t>(request[2]);
        settings_.layout = static_cast<char>(request[3]);
        settings_.foilSize = be16(request, 4);
        settings_.edgeEnable = request[6];
        settings_.edgeLeft = request[7];
        settings_.edgeRight = request[8];
        settings_.edgeTop = request[9];
        settings_.edgeBottom = request[10];
        break;
    case kCmdTestMode:
        settings_.testMode = request[2];
        statusReadsSinceTestMode_ = 0;
        break;
    case kFrameThreshold:
    case kFrameRaw:
    case kFrameTest:
        stream_ = frameStream(request[1]);
        streamFill_ = request[1] == kFrameThreshold ? scrambleThreshold(0) : scrambleSensor(0);
        streaming_ = true;
        break;
    case kCmdEnterLoader: {
        // Only the full 63 'Y' bytes make the firmware let go.
        const bool allY = std::all_of(request.begin() + 1, request.end(),
                                      [](std::uint8_t b) { return b == kCmdEnterLoader; });
        if (!allY || config_.stayInApplication)
            break;
        const bool fixed = config_.fixedLoader || config_.mode == SimMode::LoaderFixed;
        booting_ = true;
        vanish();
        schedule({nowLocked() + kRestartMs, Event::Boot, fixed ? SimMode::LoaderFixed : SimMode::Loader});
        break;
    }
    default:
        break;
    }
}

void SimController::handleLoaderRequest(const SimReport &request)
{
    switch (request[1]) {
    case kCmdDownloadHeader: {
        const std::uint32_t length = request[4] | (request[5] << 8) | (request[6] << 16) |
                                     (static_cast<std::uint32_t>(request[7]) << 24);
        // An image that does not fit the flash is refused whole.
        imageLength_ = length <= kFlashCapacity ? length : 0;
        image_.clear();
        copyStarted_ = false;
        break;
    }
    case kCmdDownloadBlock:
        if (image_.size() < imageLength_)
            image_.insert(image_.end(), request.begin() + 4, request.begin() + 4 + kImageBlockBytes);
        break;
    case kCmdReadBack:
        stream_ = readBackStream();
        streamFill_ = 0;
        streaming_ = true;
        break;
    case kCmdProgramStage:
        if (request[2] == 3) {
            copyStarted_ = true;
        } else if (request[2] == 4) {
            if (copyStarted_) {
                fwMajor_ = config_.nextFwMajor;
                fwMinor_ = config_.nextFwMinor;
            }
            booting_ = true;
            vanish();
            schedule({nowLocked() + kRestartMs, Event::Boot, SimMode::Application});
        }
        break;
    default:
        break;
    }
}

SimReport SimController::nextReply()
{
    SimReport reply{};
    if (streaming_) {
        const std::size_t from = static_cast<std::size_t>(fetchIndex_) * kReport;
        for (std::size_t i = 0; i < kReport; ++i)
            reply[i] = from + i < stream_.size() ? stream_[from + i] : streamFill_;
    } else if (mode_ == SimMode::Application) {
        switch (lastCommand_) {
        case kCmdStatus: reply = statusReply(); break;
        case kCmdVersion: reply = versionReply(); break;
        case kCmdId: reply = idReply(); break;
        case kCmdSerial: reply = serialReply(); break;
        case kCmdTouches: reply = touchesReply(); break;
        case kCmdCalibration: reply = calibrationReply(); break;
        default: break;
        }
    } else {
        switch (lastCommand_) {
        case kCmdVersion: reply = versionReply(); break;
        case kCmdSerial: reply = serialReply(); break;
        case kCmdCopyStatus:
            reply[0] = copyStarted_ && !config_.neverCopyDone ? kCopyDone : 0;
            break;
        default: break;
        }
    }
    if (config_.replyOverride)
        config_.replyOverride(lastCommand_, fetchIndex_, reply);
    ++fetchIndex_;
    return reply;
}

SimReport SimController::statusReply()
{
    SimReport r{};
    // Bytes the program does not read carry the firmware's own values;
    // never zero, so nothing can come to rely on them being so.
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::uint8_t>(0xA5 ^ i);

    const SimElectrodes e = simElectrodes(config_);
    ++statusReadsSinceTestMode_;
    const bool testing = settings_.testMode == 1 || settings_.testMode == 2;
    const bool frameReady = testing && statusReadsSinceTestMode_ >= kStatusReadsUntilFrameReady;

    r[0] = scrambleStatus(fwMajor_);
    r[1] = scrambleStatus(fwMinor_);
    r[2] = scrambleStatus(config_.touchPoints);
    r[3] = scrambleStatus(e.tx);
    r[4] = scrambleStatus(e.rx);
    r[5] = settings_.touchEnable ? 1 : 0;
    r[6] = static_cast<std::uint8_t>(settings_.threshold);
    r[7] = static_cast<std::uint8_t>(std::clamp(config_.fps, 0, 255));
    r[10] = frameReady ? 1 : 0;
    r[11] = scrambleStatus(e.rxR);
    putBe16(r, 12, settings_.foilSize);
    r[15] = static_cast<std::uint8_t>(settings_.areaMode);
    putBe16(r, 16, settings_.areaLeft);
    putBe16(r, 18, settings_.areaRight);
    putBe16(r, 20, settings_.areaTop);
    putBe16(r, 22, settings_.areaBottom);
    r[29] = static_cast<std::uint8_t>(settings_.layout);
    r[31] = static_cast<std::uint8_t>(settings_.filter);
    r[32] = static_cast<std::uint8_t>(config_.uartMode);
    r[33] = settings_.edgeEnable;
    r[34] = settings_.edgeLeft;
    r[35] = settings_.edgeRight;
    r[36] = settings_.edgeTop;
    r[37] = settings_.edgeBottom;
    return r;
}

SimReport SimController::versionReply() const
{
    SimReport r{};
    std::string text;
    if (mode_ == SimMode::Application) {
        // The application names itself like its loader does, with its own
        // version after the dot.
        text = std::string(simProductLine(config_.product)) + simProductRelease(config_.product) + "." +
               std::to_string(fwMajor_) + "." + std::to_string(fwMinor_);
    } else {
        text = simLoaderVersion(config_);
    }
    std::memcpy(r.data(), text.data(), std::min(text.size(), kReport - 1));
    return r;
}

SimReport SimController::idReply() const
{
    SimReport r{};
    const std::size_t n = std::min(config_.id.size(), kReport - 2);
    r[0] = static_cast<std::uint8_t>(n + 1);
    std::memcpy(r.data() + 1, config_.id.data(), n);
    return r;
}

SimReport SimController::serialReply() const
{
    SimReport r = idReply();
    for (auto &b : r)
        b = scrambleSerial(b);
    return r;
}

std::vector<SimPoint> SimController::currentTouches() const
{
    switch (config_.touchMode) {
    case SimTouchMode::Fixed:
        return config_.touches;
    case SimTouchMode::Moving: {
        const double phase = 2.0 * kPi * std::fmod(static_cast<double>(nowLocked()), kCirclePeriodMs) / kCirclePeriodMs;
        return {{static_cast<int>(std::lround(kCircleCentre + kCircleRadius * std::cos(phase))),
                 static_cast<int>(std::lround(kCircleCentre + kCircleRadius * std::sin(phase)))}};
    }
    case SimTouchMode::None:
        break;
    }
    return {};
}

SimReport SimController::touchesReply() const
{
    SimReport r{};
    const std::vector<SimPoint> touches = currentTouches();
    const int n = std::min<int>(static_cast<int>(touches.size()), kMaxTouchesPerReply);
    r[0] = static_cast<std::uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        const int at = 1 + 4 * i;
        r[at] = static_cast<std::uint8_t>(touches[i].x & 0xFF);
        r[at + 1] = static_cast<std::uint8_t>((touches[i].x >> 8) & 0xFF);
        r[at + 2] = static_cast<std::uint8_t>(touches[i].y & 0xFF);
        r[at + 3] = static_cast<std::uint8_t>((touches[i].y >> 8) & 0xFF);
    }
    return r;
}

SimReport SimController::calibrationReply()
{
    SimReport r{};
    int step = 0;
    int progress = 0;
    if (calibrating_) {
        const int target = calibrationReads_ / kReadsPerTarget;
        if (target < 4) {
            step = kCalibrationSteps[target];
            progress = (calibrationReads_ % kReadsPerTarget) * kProgressStep;
            ++calibrationReads_;
        } else {
            step = kCalibrationFinished;
        }
    }
    r[1] = static_cast<std::uint8_t>(step);
    putBe16(r, 2, progress);
    return r;
}

std::vector<std::uint8_t> SimController::frameStream(std::uint8_t frame) const
{
    const SimElectrodes e = simElectrodes(config_);
    const int tx = clampCount(e.tx);
    const int rx = clampCount(e.rx);
    std::vector<std::uint8_t> values;

    if (frame == kFrameThreshold) {
        const int rxR = clampCount(e.rxR);
        const int row = rxR + 2;
        values.assign(static_cast<std::size_t>((tx + 1) * row), 0);
        for (int t = 1; t <= tx; ++t)
            for (int r = 1; r <= rxR; ++r)
                values[static_cast<std::size_t>(t * row + r)] =
                    static_cast<std::uint8_t>(static_cast<std::int8_t>((t + 2 * r) % 26 - 3));
    } else {
        values.resize(static_cast<std::size_t>(tx * rx));
        std::vector<int> level(values.size());
        for (int t = 0; t < tx; ++t)
            for (int r = 0; r < rx; ++r)
                level[static_cast<std::size_t>(t * rx + r)] = (7 * t + 3 * r + 40) % 256;
        if (frame == kFrameRaw) {
            // A finger raises the cells around it, most at its centre.
            for (const SimPoint &p : currentTouches()) {
                const double ct = p.x * tx / 4096.0;
                const double cr = p.y * rx / 4096.0;
                for (int t = std::max(0, static_cast<int>(ct) - 3); t < std::min(tx, static_cast<int>(ct) + 4); ++t)
                    for (int r = std::max(0, static_cast<int>(cr) - 3); r < std::min(rx, static_cast<int>(cr) + 4);
                         ++r) {
                        const double d = std::hypot(t + 0.5 - ct, r + 0.5 - cr);
                        if (d < 3.0)
                            level[static_cast<std::size_t>(t * rx + r)] += static_cast<int>(std::lround(80.0 * (1.0 - d / 3.0)));
                    }
            }
        } else if (settings_.testMode == 2) {
            // The second test drive lifts every electrode but a broken one.
            for (int t = 0; t < tx; ++t)
                if (t != config_.brokenTx)
                    for (int r = 0; r < rx; ++r)
                        level[static_cast<std::size_t>(t * rx + r)] += kTestDriveRise;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::uint8_t>(std::min(level[i], 255));
    }

    const std::size_t blocks = (values.size() + kReport - 1) / kReport;
    std::vector<std::uint8_t> stream(blocks * kReport, 0);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const std::uint8_t v = i < values.size() ? values[i] : 0;
        stream[i] = frame == kFrameThreshold ? scrambleThreshold(v) : scrambleSensor(v);
    }
    return stream;
}

std::vector<std::uint8_t> SimController::readBackStream() const
{
    const std::size_t n = std::min<std::size_t>(imageLength_, image_.size());
    std::vector<std::uint8_t> stream(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(n));
    if (config_.corruptReadBackIndex >= 0 && static_cast<std::size_t>(config_.corruptReadBackIndex) < n)
        stream[static_cast<std::size_t>(config_.corruptReadBackIndex)] ^= 0xFF;
    stream.resize((n + kReport - 1) / kReport * kReport, 0);
    return stream;
}

void SimController::storeArea(const SimReport &request)
{
    settings_.areaMode = static_cast<std::int8_t>(request[2]);
    const int width = be16(request, 3);
    const int height = be16(request, 5);
    // Without a screen size the pixels mean nothing; the old area stays.
    if (width > 0) {
        settings_.areaLeft = pixelToScale(be16(request, 7), width);
        settings_.areaRight = pixelToScale(be16(request, 9), width);
    }
    if (height > 0) {
        settings_.areaTop = pixelToScale(be16(request, 11), height);
        settings_.areaBottom = pixelToScale(be16(request, 13), height);
    }
}
