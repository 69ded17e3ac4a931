#pragma once

#include <array>
#include <cstdint>
#include <optional>

// Every USB identity the controller shows: its application firmware under
// either vendor ID, and the two firmware loaders an update restarts it into.
// The udev rule (packaging/70-ctrltool.rules) and the AppStream data list the
// same pairs; a test holds all three to one list.
enum class UsbRole : std::uint8_t {
    Application,
    Loader,      // answers ReadVersion
    LoaderFixed, // cannot be asked; it is always a KVB R2
};

struct UsbIdentity {
    std::uint16_t vendorId;
    std::uint16_t productId;
    UsbRole role;
};

inline constexpr std::array<UsbIdentity, 4> kUsbIdentities{{
    {0x0547, 0x3003, UsbRole::Application},
    {0x1101, 0x0010, UsbRole::Application},
    {0x0547, 0x5002, UsbRole::Loader},
    {0x0547, 0x5001, UsbRole::LoaderFixed},
}};

// What the controller is when it shows this identity; nothing for a device
// that is not ours.
constexpr std::optional<UsbRole> usbRole(std::uint16_t vendorId, std::uint16_t productId)
{
    for (const UsbIdentity &identity : kUsbIdentities) {
        if (identity.vendorId == vendorId && identity.productId == productId)
            return identity.role;
    }
    return std::nullopt;
}
