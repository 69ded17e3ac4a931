#include "settings/SettingsFile.h"
#include "link/MainKinds.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/LinkVariant.h"
#include "transport/UsbIdentities.h"

std::uint8_t kindForIdentity(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::optional<UsbRole> role = usbRole(vendorId, productId);
    if (!role)
        return KindNone;
    switch (*role) {
    case UsbRole::Application:
        return MainKindApplication;
    case UsbRole::Loader:
        return MainKindLoader;
    case UsbRole::LoaderFixed:
        return MainKindLoaderFixed;
    }
    return KindNone;
}

bool isApplicationKind(std::uint8_t kind) { return kind == MainKindApplication; }

bool isLoaderKind(std::uint8_t kind) { return kind == MainKindLoader || kind == MainKindLoaderFixed; }

void announceReopen(bool opened, int errorNumber)
{
    // The window searches once a second: the same refusal every time is one
    // fact, said once, and again only once an open went through or the
    // cause changed. Only the link's thread gets here.
    static int lastSaid = 0;
    if (opened) {
        lastSaid = 0;
        return;
    }
    if (errorNumber != lastSaid)
        diag("error = %d\n", errorNumber);
    lastSaid = errorNumber;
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
