#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A plain description of one simulated controller. A test copies the
// default, changes the one field that matters to it and resets the
// simulator with the result.

enum class SimProduct { KVM, KVA, KVB };

// The mode the device starts in. Loader is the loader that answers
// ReadVersion (0x0547:0x5002), LoaderFixed the one that cannot be asked
// (0x0547:0x5001).
enum class SimMode { Application, Loader, LoaderFixed };

enum class SimTouchMode { None, Fixed, Moving };

struct SimPoint {
    int x = 0;  // 0..4095 across the sensor
    int y = 0;
    bool operator==(const SimPoint &o) const { return x == o.x && y == o.y; }
};

// Electrode counts as the device reports them: TX, RX and the RX count that
// shapes the threshold frame.
struct SimElectrodes {
    int tx = 0;
    int rx = 0;
    int rxR = 0;
    bool operator==(const SimElectrodes &o) const { return tx == o.tx && rx == o.rx && rxR == o.rxR; }
};

// What the device keeps in its own memory and reports in its status block.
// The area is on the device's 0..4095 scale, not in pixels.
struct SimSettings {
    int filter = 1;
    char layout = 'B';
    int foilSize = 100;
    int threshold = 30;
    std::uint8_t edgeEnable = 1;
    std::uint8_t edgeLeft = 10;
    std::uint8_t edgeRight = 20;
    std::uint8_t edgeTop = 30;
    std::uint8_t edgeBottom = 40;
    int touchEnable = 1;
    int areaMode = 0;
    int areaLeft = 0;
    int areaRight = 4095;
    int areaTop = 0;
    int areaBottom = 4095;
    int testMode = 0;
};

using SimReport = std::array<std::uint8_t, 64>;

// The ID a simulated controller has when nothing names another: the one a
// demo program's users know, unless this process chose its own. The locks
// between programs are named after the ID, so a test program takes an ID of
// its own before it describes any controller, and its controllers share a
// lock with no other program running beside it.
constexpr const char *kSimFactoryId = "12345678";
std::string simDefaultId();
void setSimDefaultId(const std::string &id);

// May rewrite the reply the device is about to hand out. `command` is the
// request being answered, `fetchIndex` counts the get-features since that
// request (0 for the first). Runs under the simulator's lock: it must not
// call back into the simulator.
using SimReplyHook = std::function<void(std::uint8_t command, int fetchIndex, SimReport &reply)>;

struct SimConfig {
    SimProduct product = SimProduct::KVM;
    // Replaces the product's electrode counts, to present a device the
    // program does not know (e.g. 142/80/79).
    std::optional<SimElectrodes> electrodes;

    SimMode mode = SimMode::Application;
    // The loader the device restarts into after EnterLoader is the fixed one
    // (0x5001). Implied when the device starts in LoaderFixed mode.
    bool fixedLoader = false;

    // USB identity while the application firmware runs.
    std::uint16_t appVendorId = 0x0547;
    std::uint16_t appProductId = 0x3003;

    int fwMajor = 1;
    int fwMinor = 5;
    // Version the device runs after a successful programming.
    int nextFwMajor = 1;
    int nextFwMinor = 6;

    std::string id = simDefaultId();
    // Which of the controllers of a simulated bench this is (0: the first).
    // It names the device's interfaces, so that the program tells them apart.
    int unit = 0;
    int uartMode = 1;
    int touchPoints = 10;
    int fps = 120;

    // Loader's ReadVersion text. Unset: product line + release +
    // ".2018.11.14". Set but empty: the loader answers 64 zero bytes.
    std::optional<std::string> loaderVersion;

    SimTouchMode touchMode = SimTouchMode::None;
    std::vector<SimPoint> touches;  // used when touchMode is Fixed

    int brokenTx = -1;       // TX electrode whose cells do not rise in the sensor test
    int unplugAfterMs = -1;  // on the simulator's clock, from reset; -1 never
    int replugAfterMs = -1;
    int latencyUs = 0;       // real time slept in every transfer
    // The firmware's restart into its loader (after EnterLoader) or back
    // into the application (after stage 4), on the simulator's clock.
    int restartMs = 1000;
    // How long the loader's copy runs after stage 3 before the copy status
    // reports it done, on the simulator's clock.
    int copyMs = 0;

    SimSettings settings;

    // Every set-feature report is kept for setFeatureLog(). A test that
    // describes its device inspects them; a simulated program would keep one
    // report per transfer for as long as it runs (a streaming view sends
    // dozens a second), so "ctrlsim.conf" switches the log on only when a
    // run asks for it (SIM_REQUEST_LOG).
    bool keepRequestLog = true;

    // After the last programming stage the device comes back in its loader
    // for this long before the new firmware starts, as a controller passing
    // through its loader on the way back does; on the simulator's clock,
    // 0 never.
    int loaderOnReturnMs = 0;

    // Fault injection.
    int failTransfer = 0;  // the n-th set/get-feature call since reset fails (1-based); 0 none
    bool startUnplugged = false;
    bool stayInApplication = false;  // EnterLoader is ignored
    bool neverCopyDone = false;      // ReadCopyStatus never reports 0x63
    int corruptReadBackIndex = -1;   // this image byte reads back altered
    SimReplyHook replyOverride;
    // The n-th get-feature since reset (1-based) hands back only
    // shortReplyBytes of its reply; 0 none.
    int shortReplyAt = 0;
    int shortReplyBytes = 0;

    // What the system lists besides the two collections.
    bool noVendorCollection = false;  // only the digitizer collection is listed
    // A pen digitizer collection (usage page 0x0D, usage 1) of the same
    // device, listed before the vendor collection.
    bool penCollection = false;
    // An entry whose path cannot be read, listed before the vendor
    // collection (a device that left while the list was taken).
    bool pathlessEntry = false;
};

// Product line and release texts of a product ("KVM", "R1").
const char *simProductLine(SimProduct product);
const char *simProductRelease(SimProduct product);
// The electrode counts the device reports: the override or the product's.
SimElectrodes simElectrodes(const SimConfig &config);
// The loader's ReadVersion text, with the default filled in.
std::string simLoaderVersion(const SimConfig &config);
