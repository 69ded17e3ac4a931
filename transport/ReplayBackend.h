#pragma once

#include "transport/HidBackend.h"
#include "transport/HidRecording.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

// Answers the program from a recording instead of a controller. Calls must
// come in the recorded order: each one is compared with the next recorded
// call (its kind, handle or path, report id and bytes) and gets the recorded
// answer. The first call that differs, or one past the end of the
// recording, ends the replay with a message naming the entry; from then on
// every call fails as on a controller that was unplugged, so the program
// goes down its own lost-controller path.
class ReplayBackend final : public HidBackend {
public:
    // `name` is how messages call the recording (its file name). `speed` 0
    // answers at once; otherwise the recorded pauses, divided by `speed`,
    // are kept.
    ReplayBackend(hidrec::Recording recording, std::string name, double speed = 0);

    // Where the message that ends a replay goes (the diagnostic output when
    // not set).
    void setReporter(std::function<void(const std::string &)> reporter);
    // Where the recording holds a stop, `raise` gets its signal right after
    // the call before it is answered, as the recorded program got it
    // between two calls. Without one the stop is passed by like an unplug.
    void setStopRaiser(std::function<void(int signal)> raise);
    // Asked while a recorded pause is kept: true ends the pause and the
    // replay, and the call fails as a transfer does once a stop was asked.
    void setStopCheck(std::function<bool()> stopAsked);

    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override;
    HidHandle openForQuery(const std::string &path) override;
    bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) override;
    bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) override;
    HidHandle openReadWrite(const std::string &path) override;
    bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) override;
    std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) override;
    void close(HidHandle h) override;
    int lastError() override;
    // A replay answers from a file: there is no controller to share, so it
    // waits for no program and no program waits for it.
    std::string lockPath(const std::string &) override { return {}; }

    // True once the replay has ended on a call it could not answer.
    bool ended() const;
    // True when every recorded call has been answered.
    bool finished() const;
    // At the program's end: true when the replay followed the recording to
    // its last entry. Otherwise the replay ends now, saying where the
    // program stopped short, and false; false too when it had ended before.
    bool endOfProgram();

private:
    // The next recorded call when it matches `asked` (only the fields the
    // kind compares), else nullptr and the replay ended.
    const hidrec::Entry *next(const hidrec::Entry &asked, std::unique_lock<std::mutex> &lock);
    // The two opens and the two attribute reads answer alike: a handle (or
    // the error recorded with it), or a pair of numbers.
    HidHandle replayOpen(hidrec::Op op, const std::string &path);
    bool replayPair(hidrec::Op op, HidHandle h, std::uint16_t &first, std::uint16_t &second);
    void raiseIfStop(std::size_t note);
    bool matches(const hidrec::Entry &asked, const hidrec::Entry &recorded) const;
    std::string describe(const hidrec::Entry &call) const;
    void end(const std::string &message);
    // False when a stop was asked before the recorded time came. The lock
    // is let go while waiting, so the replay's state stays readable.
    bool keepPace(const hidrec::Entry &recorded, std::unique_lock<std::mutex> &lock);

    hidrec::Recording recording_;
    std::string name_;
    double speed_;
    std::function<void(const std::string &)> reporter_;
    std::function<bool()> stopAsked_;
    std::function<void(int)> raiseStop_;
    mutable std::mutex mutex_;
    std::condition_variable paused_;
    std::size_t cursor_ = 0;
    // The entry being answered, read from the recording's text.
    hidrec::Entry current_;
    bool ended_ = false;
    int lastError_ = 0;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
