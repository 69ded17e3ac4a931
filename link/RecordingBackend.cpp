/*
 * Wraps another HidBackend and passes each call through to it, writing the call, its arguments and
 * its result as one line of a recording file. A header line comes first, then entries stamped with
 * microseconds since start_. The backend remembers the device last opened read-write, so that a
 * failed transfer on it, or a list that no longer holds its path, is written once as an Unplug
 * entry. The first write or close error stops all further writing and is kept as problem(),
 * reported once to the failure reporter when one is set.
 */
#include "link/RecordingBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using hidrec::Entry;
using hidrec::Op;

RecordingBackend::RecordingBackend(HidBackend &inner, std::FILE *file, const std::string &program,
                                   const std::string &programVersion, std::string name)
    : inner_(inner), file_(file), name_(std::move(name))
{
    const std::string header = hidrec::headerLine(program, programVersion);
    // Each line is flushed as it is written, so that a crash leaves whole lines on disk. A failed
    // header sets problem_, which means no entry is ever written after it.
    if (std::fprintf(file_, "%s\n", header.c_str()) < 0 || std::fflush(file_) != 0)
        lose(errno);
}

// Closing the file here lets an error still held in the stream's buffer reach problem_ and the
// reporter.
RecordingBackend::~RecordingBackend() { finish(); }

void RecordingBackend::setFailureReporter(std::function<void(const std::string &)> reporter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reporter_ = std::move(reporter);
}

std::string RecordingBackend::problem() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

bool RecordingBackend::finish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call finds file_ null and only returns the state already recorded.
    if (file_ != nullptr) {
        // The last lines may still sit in the stream's buffer: a full disk
        // shows only here.
        const bool closed = std::fclose(file_) == 0;
        const int error = errno;
        file_ = nullptr;
        if (!closed)
            lose(error);
    }
    return problem_.empty();
}

// Only the first error is kept and reported. An errno of zero becomes EIO, so the message never
// names success. Every caller except the constructor holds mutex_.
void RecordingBackend::lose(int error)
{
    if (!problem_.empty())
        return;
    problem_ = name_ + ": " + std::strerror(error != 0 ? error : EIO);
    if (reporter_)
        reporter_(problem_);
}

Entry RecordingBackend::entry(Op op) const
{
    Entry e;
    e.op = op;
    e.time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now()
                                                                    - start_)
                 .count();
    return e;
}

void RecordingBackend::write(const Entry &e)
{
    // After a lost line the file is not written again: a gap in the middle
    // would replay as a session that never happened.
    if (file_ == nullptr || !problem_.empty())
        return;
    const std::string line = hidrec::entryLine(e);
    if (std::fprintf(file_, "%s\n", line.c_str()) < 0 || std::fflush(file_) != 0)
        lose(errno);
}

void RecordingBackend::noteStop(int signal)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry note = entry(Op::Stop);
    note.signal = signal;
    write(note);
}

// Callers hold mutex_. Only transfers on the device opened read-write count, and resetting device_
// keeps a run of failures to one note.
void RecordingBackend::noteLostTransfer(HidHandle h)
{
    if (h != device_ || device_ == kInvalidHid)
        return;
    Entry note = entry(Op::Unplug);
    note.cause = "a transfer on " + devicePath_ + " failed";
    write(note);
    // Said once per connection; the next open starts a new one.
    device_ = kInvalidHid;
}

bool RecordingBackend::listInterfaces(std::vector<HidInterfaceInfo> &out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e = entry(Op::List);
    e.ok = inner_.listInterfaces(out);
    e.interfaces = out;
    write(e);
    // For example, after /dev/hidraw3 was opened, the next successful list without it writes one
    // Unplug and forgets the path, so later lists stay quiet.
    if (e.ok && !devicePath_.empty()
        && std::none_of(out.begin(), out.end(),
                        [&](const HidInterfaceInfo &info) { return info.path == devicePath_; })) {
        Entry note = entry(Op::Unplug);
        note.cause = "the list no longer holds " + devicePath_;
        write(note);
        devicePath_.clear();
        device_ = kInvalidHid;
    }
    return e.ok;
}

HidHandle RecordingBackend::openForQuery(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e = entry(Op::OpenQuery);
    e.path = path;
    e.handle = inner_.openForQuery(path);
    // The error is read under the same lock, right after the failed call, so another thread's call
    // cannot replace it first.
    if (e.handle == kInvalidHid)
        e.error = inner_.lastError();
    write(e);
    return e.handle;
}

// Shared body of the two paired reads, reached through a member pointer. The outputs are recorded
// even on failure, holding whatever the inner backend left in them.
bool RecordingBackend::recordPair(Op op, HidHandle h, std::uint16_t &first, std::uint16_t &second,
                                  bool (HidBackend::*read)(HidHandle, std::uint16_t &, std::uint16_t &))
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e = entry(op);
    e.handle = h;
    e.ok = (inner_.*read)(h, first, second);
    e.first = first;
    e.second = second;
    write(e);
    return e.ok;
}

bool RecordingBackend::readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId)
{
    return recordPair(Op::Attributes, h, vendorId, productId, &HidBackend::readAttributes);
}

bool RecordingBackend::readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage)
{
    return recordPair(Op::Usage, h, usagePage, usage, &HidBackend::readTopLevelUsage);
}

HidHandle RecordingBackend::openReadWrite(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e = entry(Op::Open);
    e.path = path;
    e.handle = inner_.openReadWrite(path);
    if (e.handle == kInvalidHid) {
        e.error = inner_.lastError();
    } else {
        device_ = e.handle;
        devicePath_ = path;
    }
    write(e);
    return e.handle;
}

bool RecordingBackend::setFeature(HidHandle h, const std::uint8_t *data, std::size_t len)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e = entry(Op::Set);
    e.handle = h;
    // At most kMaxReportBytes are recorded, while the inner backend still gets the full length.
    if (data)
        e.bytes.assign(data, data + std::min(len, hidrec::kMaxReportBytes));
    e.ok = inner_.setFeature(h, data, len);
    write(e);
    if (!e.ok)
        noteLostTransfer(h);
    return e.ok;
}

std::size_t RecordingBackend::getFeature(HidHandle h, std::uint8_t *data, std::size_t len)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e = entry(Op::Get);
    e.handle = h;
    // The report id is taken before the call, because the inner backend writes its reply over
    // data.
    e.reportId = data && len > 0 ? data[0] : 0;
    e.length = len;
    const std::size_t received = inner_.getFeature(h, data, len);
    if (data)
        e.bytes.assign(data, data + std::min({received, len, hidrec::kMaxReportBytes}));
    write(e);
    // Zero bytes received counts as a lost transfer.
    if (received == 0)
        noteLostTransfer(h);
    return received;
}

void RecordingBackend::close(HidHandle h)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e = entry(Op::Close);
    e.handle = h;
    inner_.close(h);
    write(e);
    // Closing the device ends the connection quietly, without an Unplug entry.
    if (h == device_)
        device_ = kInvalidHid;
}

int RecordingBackend::lastError()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inner_.lastError();
}

// Lock lookups are passed through without being recorded.
std::string RecordingBackend::lockPath(const std::string &devicePath)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inner_.lockPath(devicePath);
}
