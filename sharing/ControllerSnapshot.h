#pragma once

#include <cstdint>
#include <string>

class ControllerState;

// What the controller thread knew of the controller when a job ended, as a
// value the windows keep and show. The record itself belongs to the
// controller thread; nothing else reads or writes it while that runs.
struct ControllerSnapshot {
    std::uint8_t connected = 0;
    std::uint8_t kind = 0;
    std::uint8_t productCode = 0;
    std::uint8_t usbEnabled = 0;
    std::int32_t touchPoints = 0;
    std::int32_t fwMajor = 0;
    std::int32_t fwMinor = 0;
    std::int32_t txChannels = 0;
    std::int32_t rxChannels = 0;
    std::int32_t rxChannelsR = 0;
    std::int32_t threshold = 0;
    std::int32_t foilSize = 0;
    char layout = 0;
    std::int32_t fps = 0;
    std::int32_t filter = 0;
    std::int32_t uartMode = 0;
    std::uint8_t edgeEnable = 0;
    std::uint8_t edgeLeft = 0;
    std::uint8_t edgeRight = 0;
    std::uint8_t edgeTop = 0;
    std::uint8_t edgeBottom = 0;
    std::string productLine;
    std::string productRelease;
    std::string firmwareName;
};

ControllerSnapshot snapshotOf(const ControllerState &state);
