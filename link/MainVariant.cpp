#include "settings/SettingsFile.h"
#include "link/MainKinds.h"
#include "link/ControllerState.h"
#include "link/Diagnostics.h"
#include "link/LinkVariant.h"

std::uint8_t kindForIdentity(std::uint16_t vendorId, std::uint16_t productId)
{
    if (vendorId == 0x0547) {
        switch (productId) {
        case 0x5002:
            return MainKindLoader;
        case 0x5001:
            return MainKindLoaderFixed;
        case 0x3003:
            return MainKindApplication;
        default:
            return KindNone;
        }
    }
    if (vendorId == 0x1101 && productId == 0x0010)
        return MainKindApplication;
    return KindNone;
}

bool isApplicationKind(std::uint8_t kind) { return kind == MainKindApplication; }

bool isLoaderKind(std::uint8_t kind) { return kind == MainKindLoader || kind == MainKindLoaderFixed; }

void announceReopen(bool opened, int errorNumber)
{
    if (!opened)
        diag("error = %d\n", errorNumber);
}

void announceFound(const std::string &) {}

void loadCustomerSetting(ControllerState &state)
{
    state.customer = SettingsFile::instance().value("CUSTOMER");
}

bool closeLinkAfterUpdate() { return true; }

std::string ControllerState::firmwareName() const
{
    std::string name = productLine + productRelease;
    if (!customer.empty())
        name += "_" + customer;
    return name;
}
