/*
 * Plays the device's loader. A full enter-loader request restarts the firmware into a loader after
 * the restart delay. The download header sets the expected length, and blocks fill the image up to
 * it. Read-back streams the image back, and the finish stage restarts into the application, taking
 * the next firmware version only if a copy was started.
 */
#include "sim/SimController.h"

#include "sim/SimWire.h"

#include <algorithm>

// The loader and programming: the restart into the loader, the image as it
// is downloaded, read back and activated, and the copy status.

namespace {

constexpr std::uint32_t kFlashCapacity = 122880;
constexpr int kImageBlockBytes = 60;
constexpr std::uint8_t kStageCopy = 3;
constexpr std::uint8_t kStageFinish = 4;
constexpr std::uint8_t kCopyDone = 0x63;

}  // namespace

void SimController::enterLoader(const SimReport &request)
{
    // Only the full 63 'Y' bytes make the firmware let go.
    const bool allY =
        std::all_of(request.begin() + 1, request.end(), [](std::uint8_t b) { return b == kCmdEnterLoader; });
    if (!allY || config_.stayInApplication)
        return;
    const bool fixed = config_.fixedLoader || config_.mode == SimMode::LoaderFixed;
    // booting_ keeps the device absent until the scheduled Boot event arrives; vanish retires
    // every handle of the current enumeration.
    booting_ = true;
    vanish();
    schedule({nowLocked() + std::max(0, config_.restartMs), Event::Boot,
              fixed ? SimMode::LoaderFixed : SimMode::Loader});
}

void SimController::handleLoaderRequest(const SimReport &request)
{
    switch (request[1]) {
    case kCmdDownloadHeader: {
        // Little-endian length from bytes 4 to 7; for example 00 10 00 00 gives 4096.
        const std::uint32_t length = request[4] | (request[5] << 8) | (request[6] << 16) |
                                     (static_cast<std::uint32_t>(request[7]) << 24);
        // An image that does not fit the flash is refused whole.
        imageLength_ = length <= kFlashCapacity ? length : 0;
        image_.clear();
        copyStarted_ = false;
        break;
    }
    case kCmdDownloadBlock:
        // Takes 60 bytes from offset 4 while the image is short of its length, so the last block
        // can overshoot; readers trim to imageLength_.
        if (image_.size() < imageLength_)
            image_.insert(image_.end(), request.begin() + 4, request.begin() + 4 + kImageBlockBytes);
        break;
    case kCmdReadBack:
        stream_ = readBackStream();
        streamFill_ = 0;
        streaming_ = true;
        break;
    case kCmdProgramStage:
        if (request[2] == kStageCopy) {
            copyStarted_ = true;
            copyStartedAtMs_ = nowLocked();
        } else if (request[2] == kStageFinish) {
            if (copyStarted_) {
                fwMajor_ = config_.nextFwMajor;
                fwMinor_ = config_.nextFwMinor;
            }
            booting_ = true;
            vanish();
            const std::int64_t back = nowLocked() + std::max(0, config_.restartMs);
            // With a loader-on-return delay, the device first comes back in its current mode and
            // boots the application only that much later.
            if (config_.loaderOnReturnMs > 0) {
                schedule({back, Event::Boot, mode_});
                schedule({back + config_.loaderOnReturnMs, Event::Boot, SimMode::Application});
            } else {
                schedule({back, Event::Boot, SimMode::Application});
            }
        }
        break;
    default:
        break;
    }
}

SimReport SimController::loaderReply() const
{
    SimReport reply{};
    switch (lastCommand_) {
    case kCmdVersion: reply = versionReply(); break;
    case kCmdSerial: reply = serialReply(); break;
    case kCmdCopyStatus: {
        // Example: copy started at 1000 ms with copyMs 500 reads 0 at 1400 and kCopyDone from 1500
        // on.
        const bool copied = copyStarted_ && nowLocked() - copyStartedAtMs_ >= config_.copyMs;
        reply[0] = copied && !config_.neverCopyDone ? kCopyDone : 0;
        break;
    }
    default: break;
    }
    return reply;
}

std::vector<std::uint8_t> SimController::readBackStream() const
{
    const std::size_t n = std::min<std::size_t>(imageLength_, image_.size());
    std::vector<std::uint8_t> stream(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(n));
    // A configured index inside the image has its byte inverted, so a verify sees exactly one
    // mismatch.
    if (config_.corruptReadBackIndex >= 0 && static_cast<std::size_t>(config_.corruptReadBackIndex) < n)
        stream[static_cast<std::size_t>(config_.corruptReadBackIndex)] ^= 0xFF;
    // Zero-padded up to whole reports, since the stream is fetched a report at a time.
    stream.resize((n + kReport - 1) / kReport * kReport, 0);
    return stream;
}

std::vector<std::uint8_t> SimController::storedImage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = std::min<std::size_t>(imageLength_, image_.size());
    return {image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(n)};
}
