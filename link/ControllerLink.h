#pragma once

#include "link/FeatureReport.h"
#include "transport/HidBackend.h"

#include <cstdint>
#include <functional>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class ControllerState;

// The one connection to the controller's vendor HID interface. It opens
// itself on demand (every command starts with ensureOpen) and drops itself
// after any failed transfer, so the next command simply searches again.
class ControllerLink {
public:
    static ControllerLink &instance();
    ControllerLink(HidBackend &backend, ControllerState &state);

    // Enumerates and returns a read/write handle to the first interface of a
    // known controller with this usage page and usage. Records `kind` on the
    // way, for every interface whose USB identity matches.
    HidHandle open(std::uint16_t usagePage, std::uint16_t usage);
    // Reuses the handle or enumerates; false (and kind KindNone) when no
    // controller can be opened.
    bool ensureOpen();
    // The common failure path of a transfer: close, clear open, -1.
    int fail();
    // For the wait on the loader: enumerates afresh, true when something was
    // found. Leaves the link closed so the next probe sees the new identity.
    bool probe();
    void close();
    bool isOpen() const { return isOpen_; }
    // The system's error number when the last search found the controller's
    // interface but could not open it (0 when it opened or was not there):
    // a controller this user may not use, not a missing one.
    int refusedError() const { return refusedError_; }
    const std::string &refusedPath() const { return refusedPath_; }
    // The lock between programs for the controller: the open one's, or the
    // first one the system lists; empty when none is there.
    std::string lockPath();

    // The one controller this link talks to when several are attached: the
    // one with an interface at `devicePath` (a path listInterfaces gave).
    // Its enumeration then passes over every other controller. The choice
    // follows the controller through a restart into its loader and back, as
    // its lock does (it is known by its lock); with no lock to know it by,
    // by the path itself. Empty (the default): the first controller found.
    // Made before the first command, or between commands while none runs.
    void chooseDevice(const std::string &devicePath);
    const std::string &chosenDevice() const { return chosenPath_; }
    // How many controllers the last search of the link saw, chosen or not
    // (told apart by their locks): more than one, and no device chosen,
    // means the link took the first of several.
    int controllersSeen() const { return controllersSeen_; }

    // The shared report buffer and the raw transfers on the open handle.
    FeatureReport &report() { return report_; }
    // Clears the report and writes the report id and the command byte.
    FeatureReport &startRequest(std::uint8_t command);
    bool sendReport();
    bool fetchReport();
    bool fetchInto(std::uint8_t *destination64);

    // The transfer patterns. `fill` writes the payload after bytes 0 and 1
    // are set. Each returns 1 or -1 and opens the link first.
    using Fill = std::function<void(FeatureReport &)>;
    int write(std::uint8_t command, const Fill &fill = {});
    int query(std::uint8_t command, const Fill &fill = {});
    int strictQuery(std::uint8_t command, const Fill &fill = {});
    // Whether the last exchange's request failed to go out. A plain query
    // still fetches then, and what comes back answers an older request (or
    // none: zeros), so its reply is no answer to this one.
    bool requestFailed() const { return requestFailed_; }
    // One request, then `blocks` fetches; sink sees each 64-byte block.
    int streamIn(std::uint8_t command, int blocks,
                 const std::function<void(int block, const FeatureReport &)> &sink);

    // One user at a time. Every command holds a Session; a GUI command that
    // finds the link taken by the update thread fails at once (-1) instead
    // of waiting, and the firmware programming holds one Session, blocking,
    // for its whole sequence so nothing can interleave with it.
    class Session {
    public:
        explicit Session(ControllerLink &link, bool wait = false);
        ~Session();
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;
        explicit operator bool() const { return owns_; }

    private:
        ControllerLink &link_;
        bool owns_ = false;
    };

    HidBackend &backend() { return backend_; }

    // From this call on only the calling thread (the controller thread) may
    // use the link. A call from any other thread is refused: it fails like a
    // missing controller and says so on the diagnostic output, and in strict
    // mode (debug builds and every test) it ends the program on the spot, so
    // a window that talks to the USB itself cannot go unnoticed.
    void bindToCurrentThread();
    static void setStrictThreadCheck(bool strict);

    // Asked before every transfer; true refuses the transfer as a failed
    // one. The command-line program ends a command at its next transfer
    // this way once a signal asked it to stop. Empty (the default): never.
    // Set only while no transfer runs.
    static void setStopCheck(std::function<bool()> check);

private:
    bool admits();
    bool isChosen(const std::string &path);
    void countControllers(const std::vector<HidInterfaceInfo> &interfaces);

    enum class Pattern { Write, Query, StrictQuery };
    int exchange(std::uint8_t command, const Fill &fill, Pattern pattern);

    HidBackend &backend_;
    ControllerState &state_;
    HidHandle handle_ = kInvalidHid;
    bool isOpen_ = false;
    int refusedError_ = 0;
    std::string refusedPath_;
    std::string lockPath_;
    std::string chosenPath_;
    std::string chosenLock_;
    int controllersSeen_ = 0;
    bool requestFailed_ = false;
    FeatureReport report_;
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};
