#pragma once

#include <cstdint>

// The controller's mode as told by its USB identity at the last enumeration.
enum ControllerKind : std::uint8_t {
    KindNone = 0,
    KindLoader = 9,        // loader, answers ReadVersion
    KindLoaderFixed = 10,  // loader that cannot be asked; it is always a KVB R2
    KindApplication = 11,
};

constexpr std::uint16_t kVendorUsagePage = 0xFF00;
constexpr std::uint16_t kVendorUsage = 1;

// The identity table of the program variant being built; KindNone when the
// (vendor, product) pair is not one of ours.
std::uint8_t kindForIdentity(std::uint16_t vendorId, std::uint16_t productId);

// Kind tests by role, so shared code never hard-codes a variant's numbers.
bool isApplicationKind(std::uint8_t kind);
bool isLoaderKind(std::uint8_t kind);
