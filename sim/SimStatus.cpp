#include "sim/SimController.h"

#include "sim/SimScramble.h"
#include "sim/SimWire.h"

#include <algorithm>
#include <cstring>

// Identity and status: the status block, the version, ID and serial
// replies, and the setting writes the status block reports back.

SimReport SimController::statusReply()
{
    SimReport r{};
    // Bytes the program does not read carry the firmware's own values;
    // never zero, so nothing can come to rely on them being so.
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::uint8_t>(0xA5 ^ i);

    const SimElectrodes e = simElectrodes(config_);
    r[0] = scrambleStatus(fwMajor_);
    r[1] = scrambleStatus(fwMinor_);
    r[2] = scrambleStatus(config_.touchPoints);
    r[3] = scrambleStatus(e.tx);
    r[4] = scrambleStatus(e.rx);
    r[5] = settings_.touchEnable ? 1 : 0;
    r[6] = static_cast<std::uint8_t>(settings_.threshold);
    r[7] = static_cast<std::uint8_t>(std::clamp(config_.fps, 0, 255));
    r[10] = testFrameReady() ? 1 : 0;
    r[11] = scrambleStatus(e.rxR);
    putBe16(r, 12, settings_.foilSize);
    r[15] = static_cast<std::uint8_t>(settings_.areaMode);
    putBe16(r, 16, settings_.areaLeft);
    putBe16(r, 18, settings_.areaRight);
    putBe16(r, 20, settings_.areaTop);
    putBe16(r, 22, settings_.areaBottom);
    r[29] = static_cast<std::uint8_t>(settings_.layout);
    r[31] = static_cast<std::uint8_t>(settings_.filter);
    r[32] = static_cast<std::uint8_t>(config_.uartMode);
    r[33] = settings_.edgeEnable;
    r[34] = settings_.edgeLeft;
    r[35] = settings_.edgeRight;
    r[36] = settings_.edgeTop;
    r[37] = settings_.edgeBottom;
    return r;
}

SimReport SimController::versionReply() const
{
    SimReport r{};
    std::string text;
    if (mode_ == SimMode::Application) {
        // The application names itself like its loader does, with its own
        // version after the dot.
        text = std::string(simProductLine(config_.product)) + simProductRelease(config_.product) + "." +
               std::to_string(fwMajor_) + "." + std::to_string(fwMinor_);
    } else {
        text = simLoaderVersion(config_);
    }
    std::memcpy(r.data(), text.data(), std::min(text.size(), kReport - 1));
    return r;
}

SimReport SimController::idReply() const
{
    SimReport r{};
    const std::size_t n = std::min(config_.id.size(), kReport - 2);
    r[0] = static_cast<std::uint8_t>(n + 1);
    std::memcpy(r.data() + 1, config_.id.data(), n);
    return r;
}

// The serial number is the ID reply, hidden byte by byte.
SimReport SimController::serialReply() const
{
    SimReport r = idReply();
    for (auto &b : r)
        b = scrambleSerial(b);
    return r;
}

void SimController::storeSettings(const SimReport &request)
{
    switch (request[1]) {
    case kCmdTouchEnable:
        settings_.touchEnable = request[2];
        break;
    case kCmdThreshold:
        settings_.threshold = request[2];
        break;
    case kCmdWriteSettings:
        // Everything at once, whatever the rest of the report holds.
        settings_.filter = static_cast<std::int8_t>(request[2]);
        settings_.layout = static_cast<char>(request[3]);
        settings_.foilSize = be16(request, 4);
        settings_.edgeEnable = request[6];
        settings_.edgeLeft = request[7];
        settings_.edgeRight = request[8];
        settings_.edgeTop = request[9];
        settings_.edgeBottom = request[10];
        break;
    default:
        break;
    }
}
