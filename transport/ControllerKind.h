#pragma once

#include <cstdint>

// The controller's mode as told by its USB identity at the last enumeration.
// The two programs number the modes differently (10 is the fixed loader in
// one and the application in the other), so shared code knows only "none"
// and asks by role; each program's numbers live in its own header
// (MainKinds.h, LegacyKinds.h), included by that program's files alone.
constexpr std::uint8_t KindNone = 0;

constexpr std::uint16_t kVendorUsagePage = 0xFF00;
constexpr std::uint16_t kVendorUsage = 1;

// The identity table of the program variant being built; KindNone when the
// (vendor, product) pair is not one of ours.
std::uint8_t kindForIdentity(std::uint16_t vendorId, std::uint16_t productId);

// Kind tests by role, so shared code never hard-codes a variant's numbers.
bool isApplicationKind(std::uint8_t kind);
bool isLoaderKind(std::uint8_t kind);
