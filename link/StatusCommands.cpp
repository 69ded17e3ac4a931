#include "link/StatusCommands.h"

#include "link/MainKinds.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/StatusDecode.h"

#include <cstring>

namespace {

constexpr std::uint8_t kCmdReadStatus = 0x50;
constexpr std::uint8_t kCmdReadVersion = 0x5D;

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

// The fields only this program's status block carries.
void decodeSettings(const FeatureReport &r, ControllerState &s)
{
    s.foilSize = (r[12] << 8) | r[13];
    s.layout = static_cast<char>(r[29]);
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
    decodeStatusCore(link.report(), s);
    decodeSettings(link.report(), s);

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
    if (s.kind == MainKindLoaderFixed) {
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

int ReadId() { return fetchIdReport(); }
