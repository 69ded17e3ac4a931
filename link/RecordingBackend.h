#pragma once

#include "link/HidBackend.h"
#include "link/HidRecording.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// Passes every call on to the backend it wraps and writes the call and its
// answer to a recording as it happens. Each line is flushed before the
// answer goes back, so a program that crashes leaves what it did up to then.
//
// Every write is checked: a full disk or a device that takes nothing stops
// the recording at the first line it lost (the calls go on to the backend
// as before), and problem() says so, so the program can fail instead of
// leaving a user a broken file to send.
class RecordingBackend final : public HidBackend {
public:
    // Takes ownership of `file`, already holding nothing. `name` is how a
    // message calls the file.
    RecordingBackend(HidBackend &inner, std::FILE *file, const std::string &program,
                     const std::string &programVersion, std::string name = "the recording");
    ~RecordingBackend() override;

    // Called once, with problem(), when the first line is lost.
    void setFailureReporter(std::function<void(const std::string &)> reporter);
    // Closes the file (nothing is written after it); false when a line or
    // the close itself failed, with problem() telling why.
    bool finish();
    // A signal asked the program to stop here: a replay stops it at the
    // same point.
    void noteStop(int signal);
    // Empty while every line reached the file; else "NAME: why".
    std::string problem() const;
    RecordingBackend(const RecordingBackend &) = delete;
    RecordingBackend &operator=(const RecordingBackend &) = delete;

    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override;
    HidHandle openForQuery(const std::string &path) override;
    bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) override;
    bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) override;
    HidHandle openReadWrite(const std::string &path) override;
    bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) override;
    std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) override;
    void close(HidHandle h) override;
    int lastError() override;
    // The lock is the recorded controller's own: a recording run shares the
    // controller with other programs like any other run.
    std::string lockPath(const std::string &devicePath) override;

private:
    hidrec::Entry entry(hidrec::Op op) const;
    void write(const hidrec::Entry &entry);
    // The two attribute reads record alike: the handle, whether the read
    // worked and the pair of numbers it gave.
    bool recordPair(hidrec::Op op, HidHandle h, std::uint16_t &first, std::uint16_t &second,
                    bool (HidBackend::*read)(HidHandle, std::uint16_t &, std::uint16_t &));
    void noteLostTransfer(HidHandle h);
    void lose(int error);

    HidBackend &inner_;
    std::FILE *file_;
    std::string name_;
    std::string problem_;
    std::function<void(const std::string &)> reporter_;
    mutable std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // The read/write handle the program last opened and its path: where an
    // unplug shows, as a failed transfer on it or a list without the path.
    HidHandle device_ = kInvalidHid;
    std::string devicePath_;
};
