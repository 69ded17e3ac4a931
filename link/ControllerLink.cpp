/*
 * Carries feature-report exchanges with one HID controller through the chosen backend. open walks
 * the interface list and keeps only interfaces of the chosen device. It reads identity and
 * top-level usage through a query handle, records the kind in the shared ControllerState, and
 * reopens the vendor collection read-write. ensureOpen caches that handle until close, fail or
 * chooseDevice drops it. exchange and streamIn hold a Session on the link's mutex while they build
 * the request in report_, send it with setFeature and read the reply with getFeature; admits
 * guards entry points by owner thread.
 */
#include "link/ControllerLink.h"

#include "transport/AttachedControllers.h"
#include "transport/ChosenBackend.h"
#include "transport/ControllerKind.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/LinkVariant.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
#ifdef NDEBUG
// Release builds only log a call made from another thread; debug builds abort on it.
std::atomic<bool> strictThreadCheck{false};
#else
std::atomic<bool> strictThreadCheck{true};
#endif

std::function<bool()> &stopCheck()
{
    static std::function<bool()> check;
    return check;
}

bool stopAsked()
{
    const std::function<bool()> &check = stopCheck();
    // An unset check never asks for a stop.
    return check && check();
}
} // namespace

void ControllerLink::setStopCheck(std::function<bool()> check) { stopCheck() = std::move(check); }

void ControllerLink::bindToCurrentThread() { owner_ = std::this_thread::get_id(); }

void ControllerLink::setStrictThreadCheck(bool strict) { strictThreadCheck = strict; }

bool ControllerLink::admits()
{
    const std::thread::id owner = owner_.load();
    // A default thread id means no thread is bound, and then every thread is admitted.
    if (owner == std::thread::id() || owner == std::this_thread::get_id())
        return true;
    if (strictThreadCheck) {
        std::fprintf(stderr, "controller link called outside the controller thread\n");
        std::abort();
    }
    diag("controller link called outside the controller thread\n");
    return false;
}

ControllerLink &ControllerLink::instance()
{
    // Built once, on the first call, from the backend chosen at that moment; it is not destroyed
    // at exit.
    static ControllerLink *link = new ControllerLink(chosenHidBackend(), ControllerState::instance());
    return *link;
}

ControllerLink::ControllerLink(HidBackend &backend, ControllerState &state)
    : backend_(backend), state_(state)
{
}

void ControllerLink::chooseDevice(const std::string &devicePath)
{
    chosenPath_ = devicePath;
    // An empty path chooses no device and no lock.
    chosenLock_ = devicePath.empty() ? std::string() : backend_.lockPath(devicePath);
    // A handle to another controller must not serve the next command.
    if (isOpen_) {
        backend_.close(handle_);
        handle_ = kInvalidHid;
        isOpen_ = false;
    }
}

bool ControllerLink::isChosen(const std::string &path)
{
    // With no device chosen, every interface qualifies, so the first match in list order wins.
    if (chosenPath_.empty())
        return true;
    // Without a lock name the paths must match exactly; with one, any interface of the same device
    // matches.
    if (chosenLock_.empty())
        return path == chosenPath_;
    return backend_.lockPath(path) == chosenLock_;
}

void ControllerLink::countControllers(const std::vector<HidInterfaceInfo> &interfaces)
{
    // From the list alone: a count costs no exchange with any device.
    controllersSeen_ = static_cast<int>(controllersIn(backend_, interfaces).size());
}

HidHandle ControllerLink::open(std::uint16_t usagePage, std::uint16_t usage)
{
    if (!admits())
        return kInvalidHid;
    std::vector<HidInterfaceInfo> interfaces;
    // Cleared on each attempt so a refusal from an earlier open does not linger.
    refusedError_ = 0;
    refusedPath_.clear();
    if (!backend_.listInterfaces(interfaces))
        return kInvalidHid;
    countControllers(interfaces);

    for (const HidInterfaceInfo &entry : interfaces) {
        if (entry.path.empty())
            break;
        if (!isChosen(entry.path))
            continue;
        // The query handle is used only for attributes and is closed on each path before the
        // read-write open.
        const HidHandle query = backend_.openForQuery(entry.path);
        if (query == kInvalidHid)
            continue;
        std::uint16_t vendorId = 0, productId = 0, page = 0, use = 0;
        if (!backend_.readAttributes(query, vendorId, productId)
            || !backend_.readTopLevelUsage(query, page, use)) {
            backend_.close(query);
            continue;
        }
        const std::uint8_t kind = kindForIdentity(vendorId, productId);
        if (kind == KindNone) {
            backend_.close(query);
            continue;
        }
        // Recorded before the usage test: the digitizer collection of the
        // controller already tells which mode it is in.
        state_.kind = kind;
        // Both values must match; ensureOpen asks for the vendor collection, page 0xFF00 and usage
        // 1.
        if (use != usage || page != usagePage) {
            backend_.close(query);
            continue;
        }
        backend_.close(query);
        const HidHandle device = backend_.openReadWrite(entry.path);
        announceReopen(device != kInvalidHid, device != kInvalidHid ? 0 : backend_.lastError());
        if (device != kInvalidHid) {
            announceFound(entry.path);
            // Kept so lockPath() can answer while the handle is open without listing again.
            lockPath_ = backend_.lockPath(entry.path);
            refusedError_ = 0;
            refusedPath_.clear();
            return device;
        }
        // A node that went between the list and the open is a controller
        // that left, not one this user may not use.
        const int error = backend_.lastError();
        // Any other error, such as EACCES, is remembered, and the last refused interface wins.
        if (error != ENOENT && error != ENODEV && error != ENXIO) {
            refusedError_ = error;
            refusedPath_ = entry.path;
        }
    }
    return kInvalidHid;
}

std::string ControllerLink::lockPath()
{
    if (!admits())
        return {};
    if (isOpen_)
        return lockPath_;
    std::vector<HidInterfaceInfo> interfaces;
    if (!backend_.listInterfaces(interfaces))
        return {};
    countControllers(interfaces);
    // Takes the first chosen interface of a known kind, without opening any device.
    for (const HidInterfaceInfo &entry : interfaces) {
        if (!entry.path.empty() && kindForIdentity(entry.vendorId, entry.productId) != KindNone
            && isChosen(entry.path))
            return backend_.lockPath(entry.path);
    }
    return {};
}

bool ControllerLink::ensureOpen()
{
    if (!admits())
        return false;
    if (isOpen_)
        return true;
    handle_ = open(kVendorUsagePage, kVendorUsage);
    if (handle_ == kInvalidHid) {
        // The kind is reset so the state does not keep a mode from a controller that is gone.
        state_.kind = KindNone;
        return false;
    }
    isOpen_ = true;
    return true;
}

int ControllerLink::fail()
{
    // Closes the handle and returns -1, so callers can simply return fail().
    if (handle_ != kInvalidHid)
        backend_.close(handle_);
    handle_ = kInvalidHid;
    isOpen_ = false;
    return -1;
}

bool ControllerLink::probe()
{
    if (isOpen_)
        return true;
    const HidHandle found = open(kVendorUsagePage, kVendorUsage);
    if (found == kInvalidHid) {
        state_.kind = KindNone;
        return false;
    }
    // Only the identity was wanted; the next command opens its own handle.
    backend_.close(found);
    return true;
}

void ControllerLink::close()
{
    if (!admits())
        return;
    if (!isOpen_)
        return;
    backend_.close(handle_);
    handle_ = kInvalidHid;
    isOpen_ = false;
}

FeatureReport &ControllerLink::startRequest(std::uint8_t command)
{
    // The report is cleared, then byte 0 gets the report ID and byte 1 the command; `fill` writes
    // the bytes after those.
    report_.clear();
    report_[0] = kReportId;
    report_[1] = command;
    return report_;
}

bool ControllerLink::sendReport()
{
    if (!admits() || stopAsked())
        return false;
    return backend_.setFeature(handle_, report_.data(), kReportSize);
}

bool ControllerLink::fetchReport() { return fetchInto(report_.data()); }

bool ControllerLink::fetchInto(std::uint8_t *destination64)
{
    if (!admits() || stopAsked())
        return false;
    destination64[0] = kReportId;
    // A short reply leaves request bytes in the buffer: it is a failed
    // transfer, not data.
    return backend_.getFeature(handle_, destination64, kReportSize)
           == static_cast<std::size_t>(kReportSize);
}

int ControllerLink::exchange(std::uint8_t command, const Fill &fill, Pattern pattern)
{
    // Returns -1 when the session does not own the mutex or no device opens.
    Session session(*this);
    if (!session || !ensureOpen())
        return -1;
    FeatureReport &request = startRequest(command);
    if (fill)
        fill(request);
    const bool sent = sendReport();
    // The send result is recorded even for queries that go on to fetch.
    requestFailed_ = !sent;
    if (pattern == Pattern::Write)
        return sent ? 1 : fail();
    // In a plain query the controller answers whatever it last understood,
    // so only the fetch counts.
    if (!sent && pattern == Pattern::StrictQuery)
        return fail();
    // Success needs a full reply of kReportSize bytes.
    return fetchReport() ? 1 : fail();
}

int ControllerLink::write(std::uint8_t command, const Fill &fill)
{
    return exchange(command, fill, Pattern::Write);
}

int ControllerLink::query(std::uint8_t command, const Fill &fill)
{
    return exchange(command, fill, Pattern::Query);
}

int ControllerLink::strictQuery(std::uint8_t command, const Fill &fill)
{
    return exchange(command, fill, Pattern::StrictQuery);
}

int ControllerLink::streamIn(std::uint8_t command, int blocks,
                             const std::function<void(int, const FeatureReport &)> &sink)
{
    Session session(*this);
    if (!session || !ensureOpen())
        return -1;
    startRequest(command);
    sendReport();
    // Before each fetch, bytes 0 and 1 are restored, because the previous fetch overwrote them.
    // The sink receives block indices 0 to blocks-1, and a failed fetch closes the handle and ends
    // the stream with -1.
    for (int block = 0; block < blocks; ++block) {
        report_[0] = kReportId;
        report_[1] = command;
        if (!fetchReport())
            return fail();
        sink(block, report_);
    }
    return 1;
}

ControllerLink::Session::Session(ControllerLink &link, bool wait) : link_(link)
{
    // On a thread that is not admitted, the session takes nothing and owns_ stays false.
    if (!link_.admits())
        return;
    if (wait) {
        link_.mutex_.lock();
        owns_ = true;
    } else {
        // try_lock returns at once when the mutex is already held, and the session then owns
        // nothing.
        owns_ = link_.mutex_.try_lock();
    }
}

ControllerLink::Session::~Session()
{
    // Unlocks only a mutex this session actually locked.
    if (owns_)
        link_.mutex_.unlock();
}
