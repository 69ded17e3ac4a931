/*
 * Turns a KEY=VALUE settings file into simulated controller descriptions. Each key is read through
 * SettingsFile and checked by small parsers that write their target only on success, so a bad or
 * missing value keeps SimConfig's default. loadSimConfigs builds one description, then copies it
 * per controller, numbering units and IDs and confining cable and transfer faults to one
 * controller when asked.
 */
#include "sim/SimConfigFile.h"

#include "settings/SettingsFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <sstream>

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool allDigits(const std::string &s)
{
    // Empty text is not all digits and signs are rejected, so no negative number ever parses.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A whole decimal number within [low, high]; anything else leaves `out`.
bool parseInt(const std::string &text, int low, int high, int &out)
{
    // Nine digits at most keeps stol within int range; with no sign accepted, `low` only matters
    // above 0.
    if (!allDigits(text) || text.size() > 9)
        return false;
    const long v = std::stol(text);
    if (v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

// "major.minor"; both parts must survive the status block's full decoding.
bool parseVersion(const std::string &text, int &major, int &minor)
{
    // Only the first dot splits: "1.5.2" fails because "5.2" is not all digits, and both fields
    // keep their values.
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    int a = 0;
    int b = 0;
    if (!parseInt(text.substr(0, dot), 0, 127, a) || !parseInt(text.substr(dot + 1), 0, 127, b))
        return false;
    major = a;
    minor = b;
    return true;
}

bool parseTouches(const std::string &text, std::vector<SimPoint> &out)
{
    std::vector<SimPoint> points;
    std::stringstream list(text);
    std::string item;
    // Empty items are skipped, so "100,200;;300,400" gives two points. Any malformed item, or a
    // list with no points, rejects the whole list and leaves `out` unchanged.
    while (std::getline(list, item, ';')) {
        if (item.empty())
            continue;
        const auto comma = item.find(',');
        if (comma == std::string::npos)
            return false;
        SimPoint p;
        if (!parseInt(item.substr(0, comma), 0, 4095, p.x) || !parseInt(item.substr(comma + 1), 0, 4095, p.y))
            return false;
        points.push_back(p);
    }
    if (points.empty())
        return false;
    out = points;
    return true;
}

}  // namespace

SimConfig loadSimConfig(const std::string &path)
{
    const SettingsFile file(path);
    SimConfig config;
    const auto value = [&file](const char *key) { return file.value(key); };

    // Matched without case; an unknown or missing name keeps the KVM default.
    const std::string product = lower(value("SIM_PRODUCT"));
    if (product == "kvm")
        config.product = SimProduct::KVM;
    else if (product == "kva")
        config.product = SimProduct::KVA;
    else if (product == "kvb")
        config.product = SimProduct::KVB;

    const std::string mode = lower(value("SIM_MODE"));
    if (mode == "application")
        config.mode = SimMode::Application;
    else if (mode == "loader")
        config.mode = SimMode::Loader;
    else if (mode == "loaderfixed")
        config.mode = SimMode::LoaderFixed;

    int flag = 0;
    if (parseInt(value("SIM_FIXED_LOADER"), 0, 1, flag))
        config.fixedLoader = flag == 1;

    parseVersion(value("SIM_FIRMWARE"), config.fwMajor, config.fwMinor);
    parseVersion(value("SIM_NEXT_FIRMWARE"), config.nextFwMajor, config.nextFwMinor);

    // The identification reply has room for 62 digits and its zero byte.
    const std::string id = value("SIM_ID");
    if (allDigits(id) && id.size() <= 62)
        config.id = id;

    parseInt(value("SIM_UART"), 0, 127, config.uartMode);
    parseInt(value("SIM_TOUCH_POINTS"), 0, 127, config.touchPoints);
    parseInt(value("SIM_FPS"), 0, 255, config.fps);

    const std::string loaderVersion = value("SIM_LOADER_VERSION");
    if (!loaderVersion.empty() && loaderVersion.size() <= 63)
        config.loaderVersion = loaderVersion;

    const std::string touches = value("SIM_TOUCHES");
    // A list that fails to parse leaves the touch mode None and the touches empty.
    if (lower(touches) == "moving") {
        config.touchMode = SimTouchMode::Moving;
    } else if (parseTouches(touches, config.touches)) {
        config.touchMode = SimTouchMode::Fixed;
    }

    int broken = 0;
    // The bound uses the product chosen above, since the file cannot set an electrode override:
    // for KVM's 24 TX electrodes it is 0..23.
    if (parseInt(value("SIM_BROKEN_TX"), 0, simElectrodes(config).tx - 1, broken))
        config.brokenTx = broken;

    parseInt(value("SIM_UNPLUG_MS"), 0, INT_MAX, config.unplugAfterMs);
    parseInt(value("SIM_REPLUG_MS"), 0, INT_MAX, config.replugAfterMs);
    parseInt(value("SIM_LATENCY_US"), 0, 1000000, config.latencyUs);
    parseInt(value("SIM_FAIL_TRANSFER"), 0, INT_MAX, config.failTransfer);

    // The file the command-line twin writes the requests to; without it
    // nobody reads them, and a long run must not keep them.
    config.keepRequestLog = !value("SIM_REQUEST_LOG").empty();
    return config;
}

std::string simIdPlus(const std::string &digits, int k)
{
    std::string sum = digits;
    int carry = k;
    // Adds k from the last digit, stopping once the carry is spent. "99" plus 1 ends with carry 1,
    // which the insert below puts in front to give "100".
    for (auto it = sum.rbegin(); it != sum.rend() && carry > 0; ++it) {
        const int digit = (*it - '0') + carry;
        *it = static_cast<char>('0' + digit % 10);
        carry = digit / 10;
    }
    if (carry > 0)
        sum.insert(0, std::to_string(carry));
    return sum;
}

std::vector<SimConfig> loadSimConfigs(const std::string &path)
{
    const SimConfig first = loadSimConfig(path);
    int count = 1;
    // A missing or out-of-range count stays 1.
    parseInt(SettingsFile(path).value("SIM_CONTROLLERS"), 1, 16, count);
    // A bench where one controller of several goes wrong: the cable and
    // transfer faults are that one's alone.
    const std::string faultyId = SettingsFile(path).value("SIM_FAULTY_ID");
    std::vector<SimConfig> configs;
    for (int k = 0; k < count; ++k) {
        SimConfig config = first;
        config.unit = k;
        // The k-th ID is the first's plus k: "199" with k = 3 gives "202".
        config.id = simIdPlus(first.id, k);
        // With SIM_FAULTY_ID set, each controller whose ID differs gets a default SimConfig's
        // unplug, replug and transfer-fault values. If the value matches no ID, no controller
        // keeps the file's faults.
        if (!faultyId.empty() && config.id != faultyId) {
            const SimConfig sound;
            config.unplugAfterMs = sound.unplugAfterMs;
            config.replugAfterMs = sound.replugAfterMs;
            config.failTransfer = sound.failTransfer;
        }
        configs.push_back(config);
    }
    return configs;
}
