#include "link/StatusCommands.h"

#include "link/ControllerKind.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/Descramble.h"

#include <cstring>

namespace {

constexpr std::uint8_t kCmdReadStatus = 0x50;
constexpr std::uint8_t kCmdReadVersion = 0x5D;
constexpr std::uint8_t kCmdReadId = 0x57;
constexpr std::uint8_t kCmdSetTouchEnable = 0x01;

// The controller keeps its touch area on a 0..4095 scale.
constexpr std::int64_t kAreaScale = 4095;

struct Product {
    int tx, rx, rxR;
    std::uint8_t code;
    const char *line;
    const char *release;
};

constexpr Product kProducts[] = {
    {24, 48, 48, 1, "KVM", "R1"},
    {56, 96, 96, 2, "KVA", "R1"},
    {142, 80, 80, 3, "KVB", "R2"},
};

int be16(const FeatureReport &r, int at) { return (r[at] << 8) | r[at + 1]; }

std::int32_t scaleArea(int value, std::int32_t screen)
{
    return static_cast<std::int32_t>(value * static_cast<std::int64_t>(screen) / kAreaScale);
}

void decodeStatus(const FeatureReport &r, ControllerState &s)
{
    s.fwMajor = descramble(r[0]);
    s.fwMinor = descramble(r[1]);
    s.touchPoints = descramble(r[2]);
    s.txChannels = descramble(r[3]) & 0xFF;
    s.rxChannels = descramble(r[4]) & 0xFF;
    s.usbEnabled = r[5] != 0 ? 1 : 0;
    s.threshold = r[6];
    s.fps = r[7];
    s.frameReady = static_cast<std::int8_t>(r[10]);
    s.rxChannelsR = descramble(r[11]) & 0xFF;
    s.foilSize = be16(r, 12);
    s.areaMode = static_cast<std::int8_t>(r[15]);
    s.areaLeft = scaleArea(be16(r, 16), s.screenWidth);
    s.areaRight = scaleArea(be16(r, 18), s.screenWidth);
    s.areaTop = scaleArea(be16(r, 20), s.screenHeight);
    s.areaBottom = scaleArea(be16(r, 22), s.screenHeight);
    s.layout = static_cast<char>(r[29]);
    s.filter = static_cast<std::int8_t>(r[31]);
    s.uartMode = static_cast<std::int8_t>(r[32]);
    s.edgeEnable = r[33];
    s.edgeLeft = r[34];
    s.edgeRight = r[35];
    s.edgeTop = r[36];
    s.edgeBottom = r[37];
}

} // namespace

int ReadStatus()
{
    ControllerLink &link = ControllerLink::instance();
    ControllerState &s = ControllerState::instance();
    ControllerLink::Session session(link);
    if (!session || !link.ensureOpen())
        return -1;
    // A controller in its loader has no status block; naming it is enough.
    if (isLoaderKind(s.kind))
        return ReadVersion();
    if (link.query(kCmdReadStatus) < 0)
        return -1;
    decodeStatus(link.report(), s);

    for (const Product &p : kProducts) {
        if (p.tx == s.txChannels && p.rx == s.rxChannels && p.rxR == s.rxChannelsR) {
            if (s.productCode != p.code) {
                s.productLine = p.line;
                s.productRelease = p.release;
            }
            s.productCode = p.code;
            return 1;
        }
    }
    s.productCode = 0;
    return -1;
}

int ReadVersion()
{
    ControllerLink &link = ControllerLink::instance();
    ControllerState &s = ControllerState::instance();
    if (s.kind == KindLoaderFixed) {
        // This loader cannot be asked; it only ever ships on the KVB R2.
        s.productLine = "KVB";
        s.productRelease = "R2";
        return 1;
    }
    if (link.query(kCmdReadVersion) < 0)
        return -1;
    const FeatureReport &r = link.report();
    int dot = -1;
    for (int i = 0; i < kReportSize && r[i] != 0; ++i) {
        if (r[i] == '.') {
            dot = i;
            break;
        }
    }
    // Without a "." after the three letters of the product line the
    // release cannot be delimited: nothing trustworthy to store.
    if (dot < 3)
        return -1;
    s.productLine.assign(reinterpret_cast<const char *>(r.data()), 3);
    s.productRelease.assign(reinterpret_cast<const char *>(r.data()) + 3,
                            static_cast<std::size_t>(dot - 3));
    return 1;
}

int ReadId()
{
    ControllerLink &link = ControllerLink::instance();
    ControllerState &s = ControllerState::instance();
    ControllerLink::Session session(link);
    if (!session || !link.ensureOpen())
        return -1;
    link.startRequest(kCmdReadId);
    link.sendReport();
    return link.fetchInto(s.idReport) ? 1 : link.fail();
}

int SetTouchEnable()
{
    const std::uint8_t enabled = ControllerState::instance().usbEnabled;
    return ControllerLink::instance().write(kCmdSetTouchEnable,
                                            [&](FeatureReport &r) { r[2] = enabled; });
}

std::string controllerIdText()
{
    const std::uint8_t *id = ControllerState::instance().idReport;
    // Stop at the zero byte, or at the end of the reply when the
    // controller sent none.
    const void *end = std::memchr(id + 1, 0, kIdReportSize - 1);
    const std::size_t length = end ? static_cast<const std::uint8_t *>(end) - (id + 1)
                                   : static_cast<std::size_t>(kIdReportSize - 1);
    return std::string(reinterpret_cast<const char *>(id + 1), length);
}
