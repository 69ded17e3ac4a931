// The older protocol forms: one product, a loader known by its fixed version
// text or by its serial identification, a checked ID reply and a settings
// write that carries the filter alone.
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/Descramble.h"
#include "link/LegacyCustomer.h"
#include "link/StatusCommands.h"
#include "link/StatusDecode.h"
#include "link/TuningCommands.h"

#include <cstring>

namespace {

constexpr std::uint8_t kCmdReadStatus = 0x50;
constexpr std::uint8_t kCmdReadVersion = 0x5D;
constexpr std::uint8_t kCmdReadSerial = 0x5B;
constexpr std::uint8_t kCmdWriteSettings = 0x0F;

// The only loader text this program accepts.
constexpr char kLoaderVersion[] = "KVBR1.2018.11.14";
constexpr int kProductTx = 142;
constexpr int kProductRx = 80;
constexpr std::uint8_t kProductCode = 3;

// An identification reply: byte 0 is the position L of the terminating zero
// (8..25) and bytes 1..L-1 are decimal digits.
bool wellFormedId(const std::uint8_t *reply)
{
    const int length = reply[0];
    if (length < 8 || length > 25 || reply[length] != 0)
        return false;
    for (int i = 1; i < length; ++i)
        if (reply[i] < '0' || reply[i] > '9')
            return false;
    return true;
}

void nameTheProduct(ControllerState &s) { s.legacyFirmwareName = legacyFirmwareNameFor(s.customer); }

} // namespace

int ReadStatus()
{
    ControllerLink &link = ControllerLink::instance();
    ControllerState &s = ControllerState::instance();
    // The loader answers 0x50 as well; only the counts tell the product.
    if (link.query(kCmdReadStatus) < 0)
        return -1;
    decodeStatusCore(link.report(), s);
    if (s.txChannels == kProductTx && s.rxChannels == kProductRx && s.rxChannelsR == kProductRx) {
        if (s.productCode != kProductCode)
            nameTheProduct(s);
        s.productCode = kProductCode;
        return 1;
    }
    s.productCode = 0;
    return -1;
}

int ReadSerial()
{
    ControllerLink &link = ControllerLink::instance();
    if (link.strictQuery(kCmdReadSerial) < 0)
        return -1;
    std::uint8_t serial[kReportSize];
    std::memcpy(serial, link.report().data(), kReportSize);
    serial[0] ^= kScrambleKey;
    const int length = serial[0];
    if (length < 8 || length > 25)
        return -1;
    for (int i = 1; i <= length + 1; ++i)
        serial[i] ^= kScrambleKey;
    return wellFormedId(serial) ? 1 : -1;
}

int ReadVersion()
{
    ControllerLink &link = ControllerLink::instance();
    ControllerState &s = ControllerState::instance();
    if (link.query(kCmdReadVersion) < 0)
        return -1;
    const FeatureReport &r = link.report();
    const std::size_t textLength = strnlen(reinterpret_cast<const char *>(r.data()), kReportSize);
    bool accepted = textLength == sizeof kLoaderVersion - 1
                    && std::memcmp(r.data(), kLoaderVersion, textLength) == 0;
    if (!accepted) {
        // Loaders without the version text are known by their serial.
        bool allZero = true;
        for (int i = 0; i < kReportSize; ++i)
            allZero = allZero && r[i] == 0;
        accepted = allZero && ReadSerial() > 0;
    }
    if (!accepted)
        return -1;
    nameTheProduct(s);
    return 1;
}

int ReadId()
{
    if (fetchIdReport() < 0)
        return -1;
    return wellFormedId(ControllerState::instance().idReport) ? 1 : -1;
}

int WriteSettings()
{
    const std::int32_t filter = ControllerState::instance().filter;
    return ControllerLink::instance().write(
        kCmdWriteSettings, [&](FeatureReport &r) { r[2] = static_cast<std::uint8_t>(filter); });
}
