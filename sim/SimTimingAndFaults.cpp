#include "sim/SimController.h"

#include "sim/SimWire.h"

#include <algorithm>
#include <thread>

// Timing and faults: the device's clock and its timeline of restarts and
// cable events, the time a transfer takes, and the failures a test asks for.

// ---- clock -----------------------------------------------------------------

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

// ---- timeline --------------------------------------------------------------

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
        // A running firmware that starts another enumerates afresh.
        const bool restarts = event.type == Event::Boot && wasPresent && mode_ != event.bootMode;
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
        if (restarts) {
            vanish();
            appear();
        } else if (wasPresent && !isPresent()) {
            vanish();
        } else if (!wasPresent && isPresent()) {
            appear();
        }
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

// ---- the cable -------------------------------------------------------------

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

// ---- transfer time and failures -------------------------------------------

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

int SimController::transferCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transferCalls_;
}

bool SimController::takeFaultySlot()
{
    ++transferCalls_;
    return config_.failTransfer > 0 && transferCalls_ == config_.failTransfer;
}

// Called once per get-feature: how many bytes of its reply the device hands
// back.
std::size_t SimController::replyLength()
{
    ++getFeatureCalls_;
    if (config_.shortReplyAt <= 0 || getFeatureCalls_ != config_.shortReplyAt)
        return kReport;
    return static_cast<std::size_t>(std::clamp(config_.shortReplyBytes, 0, static_cast<int>(kReport)));
}

void SimController::setOpenReadWriteFails(bool fails, int errorNumber)
{
    std::lock_guard<std::mutex> lock(mutex_);
    openReadWriteFails_ = fails;
    openError_ = errorNumber;
}
