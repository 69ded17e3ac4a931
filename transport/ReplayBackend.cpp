/*
 * Replays recorded HID calls in place of a controller. Each public call builds an Entry for what
 * it asks and hands it to next(), which skips unplug and stop notes (raising the stops), compares
 * the request with the next recorded entry, moves the cursor, keeps the recorded pace and returns
 * the recorded answer. cursor_, ended_, current_ and lastError_ are shared and guarded by mutex_.
 * Once end() sets ended_, next() gives nullptr to every later call, and each public method turns
 * that into the failure an unplugged controller gives. finished() and endOfProgram() look past
 * trailing notes without moving the cursor.
 */
#include "transport/ReplayBackend.h"

#include "transport/Diagnostics.h"
#include "transport/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <thread>

using hidrec::Entry;
using hidrec::Op;

namespace {

// What a vanished device gives an open.
constexpr int kNoDevice = ENODEV;

// Skipped when replaying: they only mark where the recorded program lost
// the controller or was asked to stop.
bool isNote(Op op) { return op == Op::Unplug || op == Op::Stop; }

} // namespace

ReplayBackend::ReplayBackend(hidrec::Recording recording, std::string name, double speed)
    : recording_(std::move(recording)), name_(std::move(name)), speed_(speed)
{
}

void ReplayBackend::setReporter(std::function<void(const std::string &)> reporter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reporter_ = std::move(reporter);
}

void ReplayBackend::setStopRaiser(std::function<void(int)> raise)
{
    std::lock_guard<std::mutex> lock(mutex_);
    raiseStop_ = std::move(raise);
}

// Called with mutex_ held from next(), so the raiser must not call back into this backend's
// locking methods; an Unplug note, or a Stop with no raiser set, passes silently.
void ReplayBackend::raiseIfStop(std::size_t note)
{
    if (recording_.op(note) == Op::Stop && raiseStop_)
        raiseStop_(recording_.entry(note).signal);
}

void ReplayBackend::setStopCheck(std::function<bool()> stopAsked)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopAsked_ = std::move(stopAsked);
}

bool ReplayBackend::ended() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

// Looks ahead without moving the cursor, so trailing notes count as answered: with the cursor at 5
// of 7 entries and entries 5 and 6 being Unplug and Stop, i reaches 7 and the result is true
// unless the replay has ended.
bool ReplayBackend::finished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t i = cursor_;
    while (i < recording_.size() && isNote(recording_.op(i)))
        ++i;
    return !ended_ && i == recording_.size();
}

// A replay that has already ended returns false here without a second message.
bool ReplayBackend::endOfProgram()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return false;
    std::size_t i = cursor_;
    while (i < recording_.size() && isNote(recording_.op(i)))
        ++i;
    if (i == recording_.size())
        return true;
    // Names the first unanswered entry that is not a note, since notes left over are not something
    // the program still owed.
    end("the program ended before the entry on line " + std::to_string(recording_.line(i))
        + ", which holds " + describe(recording_.entry(i)));
    return false;
}

std::string ReplayBackend::describe(const Entry &call) const
{
    std::string text = hidrec::opName(call.op);
    switch (call.op) {
    case Op::OpenQuery:
    case Op::Open:
        // The recording's text, shown so an edited path cannot clear the
        // screen or forge a line of the verdict.
        return text + " " + shownText(call.path);
    case Op::Attributes:
    case Op::Usage:
    case Op::Close:
        return text + " on handle " + std::to_string(call.handle);
    case Op::Set:
        return text + " on handle " + std::to_string(call.handle) + ": "
               + hidrec::hexBytes(call.bytes.data(), call.bytes.size());
    case Op::Get:
        return text + " on handle " + std::to_string(call.handle) + " of report "
               + std::to_string(call.reportId) + ", " + std::to_string(call.length) + " bytes";
    case Op::List:
    case Op::Unplug:
    case Op::Stop:
        break;
    }
    return text;
}

// Only the fields that decide the call are compared: a Get is matched by handle, report id and
// length, not by its reply bytes, and a List matches on its kind alone.
bool ReplayBackend::matches(const Entry &asked, const Entry &recorded) const
{
    if (asked.op != recorded.op)
        return false;
    switch (asked.op) {
    case Op::List:
    case Op::Unplug:
    case Op::Stop:
        return true;
    case Op::OpenQuery:
    case Op::Open:
        return asked.path == recorded.path;
    case Op::Attributes:
    case Op::Usage:
    case Op::Close:
        return asked.handle == recorded.handle;
    case Op::Set:
        return asked.handle == recorded.handle && asked.bytes == recorded.bytes;
    case Op::Get:
        return asked.handle == recorded.handle && asked.reportId == recorded.reportId
               && asked.length == recorded.length;
    }
    return false;
}

// Runs with mutex_ held, so the reporter does too; the recording's name goes through shownText
// like any other outside text.
void ReplayBackend::end(const std::string &message)
{
    ended_ = true;
    const std::string line = "replay of " + shownText(name_) + " ended: " + message + "\n";
    if (reporter_)
        reporter_(line);
    else
        diag("%s", line.c_str());
}

// recorded.time is in microseconds from the start; at speed 2, an entry at 2,000,000 µs is due
// 1,000,000,000 ns, one second after start_, which is when the backend was built. A call that
// comes later than that is answered at once, with no wait.
bool ReplayBackend::keepPace(const Entry &recorded, std::unique_lock<std::mutex> &lock)
{
    if (speed_ <= 0)
        return true;
    // A signal cannot wake a condition variable, so the stop is looked at
    // this often while a long recorded pause runs.
    constexpr auto kLookEvery = std::chrono::milliseconds(20);
    // In nanoseconds, as the clock counts, and no later than the longest
    // time a recording can hold: a slow replay of a late entry (2^50 µs at
    // 0.01) then still fits the clock's 64 bits after the start is added.
    const double longest = static_cast<double>(hidrec::kMaxTime) * 1000;
    const double nanos = std::min(static_cast<double>(recorded.time) * 1000 / speed_, longest);
    const auto due = start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
    // wait_until lets go of the lock while it sleeps and wakes after at most 20 ms, so the loop
    // looks at the clock and the stop again; an early wake just waits once more.
    while (std::chrono::steady_clock::now() < due) {
        if (stopAsked_ && stopAsked_())
            return false;
        paused_.wait_until(lock, std::min(due, std::chrono::steady_clock::now() + kLookEvery));
    }
    // A stop asked during the last slice of the wait still ends the replay, even though the due
    // time has come.
    return !(stopAsked_ && stopAsked_());
}

const Entry *ReplayBackend::next(const Entry &asked, std::unique_lock<std::mutex> &lock)
{
    if (ended_)
        return nullptr;
    // Leading notes are passed before the match, so a stop recorded before this call is raised
    // even when this call then differs.
    while (cursor_ < recording_.size() && isNote(recording_.op(cursor_)))
        raiseIfStop(cursor_++);
    if (cursor_ >= recording_.size()) {
        end("the recording holds nothing after its last entry (line " + std::to_string(recording_.lastLine())
            + "); the program asked for " + describe(asked));
        return nullptr;
    }
    // The returned pointer points at current_, so it holds only until the next call of next()
    // replaces it.
    current_ = recording_.entry(cursor_);
    const Entry &recorded = current_;
    const int line = recording_.line(cursor_);
    if (!matches(asked, recorded)) {
        std::string message = "the entry on line " + std::to_string(line) + " differs: the program asked for "
                              + describe(asked) + ", the recording holds " + describe(recorded);
        // For two Sets on the same handle, the first differing byte is named: asked 01 02 03
        // against recorded 01 02 07 gives "(byte 2)"; when one is a prefix of the other, i is the
        // shorter length.
        if (asked.op == Op::Set && recorded.op == Op::Set && asked.handle == recorded.handle) {
            const std::size_t common = std::min(asked.bytes.size(), recorded.bytes.size());
            std::size_t i = 0;
            while (i < common && asked.bytes[i] == recorded.bytes[i])
                ++i;
            message += " (byte " + std::to_string(i) + ")";
        }
        end(message);
        return nullptr;
    }
    // Only Stop notes directly after the matched entry are raised here; an Unplug note stays for
    // the skip at the start of the next call.
    ++cursor_;
    // The signal came between this call and the next: the program learns
    // of it before it makes the next one, as the recorded program did.
    while (cursor_ < recording_.size() && recording_.op(cursor_) == Op::Stop)
        raiseIfStop(cursor_++);
    // The pause is kept after the cursor has moved, so a stop during it ends the replay with this
    // entry already used.
    if (!keepPace(recorded, lock)) {
        end("a stop was asked for while it kept the recorded pause before the entry on line " + std::to_string(line));
        return nullptr;
    }
    return &recorded;
}

bool ReplayBackend::listInterfaces(std::vector<HidInterfaceInfo> &out)
{
    std::unique_lock<std::mutex> lock(mutex_);
    out.clear();
    Entry asked;
    asked.op = Op::List;
    const Entry *recorded = next(asked, lock);
    // An ended replay lists nothing, like a system whose controller is gone.
    if (!recorded)
        return true;
    out = recorded->interfaces;
    return recorded->ok;
}

// When the replay has ended, the open fails with ENODEV. lastError_ is set only when the recorded
// open failed, so a successful open leaves the earlier error in place.
HidHandle ReplayBackend::replayOpen(Op op, const std::string &path)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Entry asked;
    asked.op = op;
    asked.path = path;
    const Entry *recorded = next(asked, lock);
    if (!recorded) {
        lastError_ = kNoDevice;
        return kInvalidHid;
    }
    if (recorded->handle == kInvalidHid)
        lastError_ = recorded->error;
    return recorded->handle;
}

// On failure, first and second are left as the caller passed them.
bool ReplayBackend::replayPair(Op op, HidHandle h, std::uint16_t &first, std::uint16_t &second)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Entry asked;
    asked.op = op;
    asked.handle = h;
    const Entry *recorded = next(asked, lock);
    if (!recorded || !recorded->ok)
        return false;
    first = recorded->first;
    second = recorded->second;
    return true;
}

HidHandle ReplayBackend::openForQuery(const std::string &path) { return replayOpen(Op::OpenQuery, path); }

bool ReplayBackend::readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId)
{
    return replayPair(Op::Attributes, h, vendorId, productId);
}

bool ReplayBackend::readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage)
{
    return replayPair(Op::Usage, h, usagePage, usage);
}

HidHandle ReplayBackend::openReadWrite(const std::string &path) { return replayOpen(Op::Open, path); }

// The bytes are cut to kMaxReportBytes before the comparison, so a longer buffer matches a
// recording of its first kMaxReportBytes. A null buffer is compared as no bytes, whatever len
// says.
bool ReplayBackend::setFeature(HidHandle h, const std::uint8_t *data, std::size_t len)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Entry asked;
    asked.op = Op::Set;
    asked.handle = h;
    if (data)
        asked.bytes.assign(data, data + std::min(len, hidrec::kMaxReportBytes));
    const Entry *recorded = next(asked, lock);
    return recorded && recorded->ok;
}

std::size_t ReplayBackend::getFeature(HidHandle h, std::uint8_t *data, std::size_t len)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Entry asked;
    asked.op = Op::Get;
    asked.handle = h;
    // The report id is read from the buffer's first byte, where the caller puts it before the
    // call; the requested length is matched exactly.
    asked.reportId = data && len > 0 ? data[0] : 0;
    asked.length = len;
    const Entry *recorded = next(asked, lock);
    // With a null buffer the call is still matched and the cursor moves, but nothing is copied.
    if (!recorded || !data)
        return 0;
    // The reader bounds the reply by the recorded length, which matched len;
    // the copy is bounded again by the buffer it goes into.
    const std::size_t count = std::min(recorded->bytes.size(), len);
    std::copy_n(recorded->bytes.begin(), count, data);
    return count;
}

void ReplayBackend::close(HidHandle h)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Entry asked;
    asked.op = Op::Close;
    asked.handle = h;
    // A close has no answer to give, but a mismatch here still ends the replay.
    next(asked, lock);
}

int ReplayBackend::lastError()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}
