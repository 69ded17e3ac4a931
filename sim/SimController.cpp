/*
 * Keeps one simulated device's state behind a mutex. reset() rebuilds that state from a SimConfig,
 * including clocks and scheduled cable events, and ends with powerUp(), which clears what a power
 * cycle would. Requests enter through handleRequest(), which records the command and routes it to
 * the application or loader handlers. Each get-feature then takes nextReply(), which answers from
 * the current state or the running stream.
 */
#include "sim/SimController.h"

#include "sim/SimWire.h"

#include <algorithm>

// The device as a whole: what a reset and a power cycle clear, what a test
// may inspect, and the firmware's request dispatch. Each device function
// lives in its own file (status, frames, calibration, loader, USB, timing
// and faults).

SimController::SimController(const SimConfig &config)
{
    reset(config);
}

void SimController::reset(const SimConfig &config)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
    // Negative latencies count as 0.
    latencyUs_ = std::max(0, config.latencyUs);
    origin_ = std::chrono::steady_clock::now();
    virtualNowMs_ = 0;

    attached_ = !config.startUnplugged;
    booting_ = false;
    mode_ = config.mode;
    ++generation_;
    // The previous reset's events go before the config's unplug and replug are scheduled on the
    // clock just restarted.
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
    getFeatureCalls_ = 0;
    setFeatureCount_ = 0;
    getFeatureCount_ = 0;
    setFeatureLog_.clear();

    settings_ = config.settings;
    fwMajor_ = config.fwMajor;
    fwMinor_ = config.fwMinor;
    image_.clear();
    imageLength_ = 0;
    copyStarted_ = false;
    copyStartedAtMs_ = 0;
    // Runs after settings_ is copied, so a testMode in config.settings is always cleared to 0.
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
    // The edit runs under the mutex, so it must not call back into this controller. Only latency
    // is derived again; settings, firmware version, mode and events keep what the last reset set.
    edit(config_);
    latencyUs_ = std::max(0, config_.latencyUs);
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
    streamedFrame_ = 0;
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
    // transferCalls_ and getFeatureCalls_ are left alone, so they keep counting from the last
    // reset.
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

// ---- the firmware's dispatch -----------------------------------------------

void SimController::handleRequest(const SimReport &request)
{
    lastCommand_ = request[1];
    // The next get-feature is fetch 0 of this request, and any stream from an earlier request is
    // dropped.
    fetchIndex_ = 0;
    streaming_ = false;
    streamedFrame_ = 0;
    stream_.clear();
    // Both loader modes go to the loader handler.
    if (mode_ == SimMode::Application)
        handleApplicationRequest(request);
    else
        handleLoaderRequest(request);
}

void SimController::handleApplicationRequest(const SimReport &request)
{
    switch (request[1]) {
    case kCmdTouchEnable:
    case kCmdThreshold:
    case kCmdWriteSettings:
        storeSettings(request);
        break;
    case kCmdStartCalibration:
        startCalibration();
        break;
    case kCmdTouchArea:
        storeArea(request);
        break;
    case kCmdAreaMode:
        storeAreaMode(request[2]);
        break;
    case kCmdTestMode:
        switchTestDrive(request[2]);
        break;
    case kFrameThreshold:
    case kFrameRaw:
    case kFrameTest:
        startFrame(request[1]);
        break;
    case kCmdEnterLoader:
        enterLoader(request);
        break;
    // Unknown commands change nothing, but lastCommand_ is already recorded, so their fetches
    // return an all-zero reply.
    default:
        break;
    }
}

// A query is answered from the state at the time of the fetch; a stream
// hands out its next 64 bytes.
SimReport SimController::nextReply()
{
    SimReport reply{};
    if (streaming_) {
        // Fetch n starts at stream byte n*64, and streamFill_ pads past the stream's end: a
        // 100-byte stream's second fetch gives 36 stream bytes and 28 fill.
        const std::size_t from = static_cast<std::size_t>(fetchIndex_) * kReport;
        for (std::size_t i = 0; i < kReport; ++i)
            reply[i] = from + i < stream_.size() ? stream_[from + i] : streamFill_;
    } else if (mode_ == SimMode::Application) {
        // Built fresh on every fetch, so repeated reads after one request see the current state; a
        // calibration reply also advances its run each time.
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
        reply = loaderReply();
    }
    // The hook sees every reply, streamed ones too, with the fetch index not yet counted: 0 for
    // the first.
    if (config_.replyOverride)
        config_.replyOverride(lastCommand_, fetchIndex_, reply);
    ++fetchIndex_;
    return reply;
}
