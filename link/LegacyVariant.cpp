// The legacy program knows one product, two identities and reads its
// customer word in the main window's construction.
#include "settings/TextLine.h"
#include "link/LegacyKinds.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/LegacyCustomer.h"
#include "link/LinkVariant.h"
#include "transport/UsbIdentities.h"

#include <cstdio>

namespace {
constexpr std::size_t kCustomerField = 30;   // terminator included
constexpr std::size_t kMaxCustomerWord = kCustomerField - 2; // after the "_"
constexpr std::size_t kMaxLegacyLine = 49;
constexpr std::size_t kNameField = 50;
} // namespace

// The loader that answers ReadVersion came after this program: it never
// sees it.
std::uint8_t kindForIdentity(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::optional<UsbRole> role = usbRole(vendorId, productId);
    if (!role)
        return KindNone;
    switch (*role) {
    case UsbRole::Application:
        return LegacyKindApplication;
    case UsbRole::LoaderFixed:
        return LegacyKindLoader;
    case UsbRole::Loader:
        return KindNone;
    }
    return KindNone;
}

bool isApplicationKind(std::uint8_t kind) { return kind == LegacyKindApplication; }

bool isLoaderKind(std::uint8_t kind) { return kind == LegacyKindLoader; }

void announceReopen(bool, int) { diag("Found the Device\n"); }

void announceFound(const std::string &path) { diag("Found:%s\n", path.c_str()); }

// The legacy program reads the customer word itself, in its main window.
void loadCustomerSetting(ControllerState &) {}

bool closeLinkAfterUpdate() { return false; }

std::string ControllerState::firmwareName() const { return legacyFirmwareName; }

std::string legacyFirmwareNameFor(const std::string &customer)
{
    std::string name = "KVBR1";
    if (!customer.empty() && customer[0] == '_')
        name += customer;
    return name.substr(0, kNameField - 1);
}

void readLegacyCustomer(ControllerState &state, const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return;
    std::string line;
    while (readTextLine(file, line, kMaxLegacyLine) == TextLineRead::Line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        const std::size_t keyBegin = key.find_first_not_of(' ');
        const std::size_t keyEnd = key.find_last_not_of(' ');
        key = keyBegin == std::string::npos ? std::string()
                                            : key.substr(keyBegin, keyEnd - keyBegin + 1);
        std::string value = line.substr(equals + 1);
        const std::size_t valueBegin = value.find_first_not_of(' ');
        value = valueBegin == std::string::npos ? std::string() : value.substr(valueBegin);
        // Trailing separators people leave from other config formats go,
        // but never the value's first character.
        while (value.size() > 1) {
            const char last = value.back();
            if (last != ' ' && last != ',' && last != ';')
                break;
            value.pop_back();
        }
        if (key == "customer" && !value.empty())
            state.customer = "_" + value.substr(0, kMaxCustomerWord);
    }
    std::fclose(file);
}
