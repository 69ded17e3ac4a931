#pragma once

#include <cstdint>
#include <string>

// The process-wide record of everything the program knows about the attached
// controller. Commands decode replies straight into it and build requests
// from it; windows read and edit it; there is no notification mechanism.
// No lock: commands never overlap (see ControllerLink::Session).
struct TouchPoint {
    std::int16_t x;
    std::int16_t y;
};

constexpr int kRawFrameSize = 60064;
constexpr int kMaxTouches = 30;
constexpr int kServerTextSize = 368640;
constexpr int kFirmwareImageSize = 122880; // 0x1E000, a multiple of the 60-byte download block
constexpr int kIdReportSize = 64;

class ControllerState {
public:
    // Created on first use on the GUI thread, never destroyed.
    static ControllerState &instance();

    // Where the record's screen size comes from. The application installs a
    // Qt desktop query before the first instance(); tests install their own.
    using DesktopSizeSource = void (*)(int &width, int &height);
    static void setDesktopSizeSource(DesktopSizeSource source);

    // Back to the values of a fresh construction (customer is read again).
    void reset();

    // productLine + productRelease, then "_" + customer when one is set.
    std::string firmwareName() const;

    // Stores a rectangle drawn on the screen in its current orientation
    // (rotation 0..3 for 0, 90, 180, 270 degrees) in unrotated coordinates.
    void storeDrawnArea(int rotation, int left, int top, int right, int bottom, int width,
                        int height);

    // Edge enhancement parameters by name (implemented with the parameter
    // file support in config/EdgeParameters.cpp).
    std::string edgeValueText(const std::string &name) const;
    void setEdgeValue(const std::string &name, const std::string &text);
    // True when the file holds the five lines.
    bool exportEdgeValues(const std::string &path) const;

    std::int32_t touchPoints = 0;
    std::int32_t fwMajor = 0;
    std::int32_t fwMinor = 0;
    std::int32_t serverMajor = 0;
    std::int32_t serverMinor = 0;
    std::int32_t txChannels = 0;
    std::int32_t rxChannels = 0;
    std::int32_t rxChannelsR = 0;
    std::int32_t threshold = 30;
    std::int32_t frameReady = 0;
    std::int32_t foilSize = 0;
    char layout = 0;
    std::int32_t fps = 0;
    std::int32_t calStep = 0;
    std::int32_t calProgress = 0;
    std::uint8_t connected = 0;
    std::uint8_t kind = 0;
    std::uint8_t productCode = 0;
    std::uint8_t usbEnabled = 0;
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t areaMode = 0;
    std::int32_t areaLeft = 0;
    std::int32_t areaRight = 0;
    std::int32_t areaTop = 0;
    std::int32_t areaBottom = 0;
    std::uint8_t rawFrame[kRawFrameSize] = {};
    std::uint8_t touchCount = 0;
    TouchPoint touchList[kMaxTouches] = {};
    char serverText[kServerTextSize] = {};
    std::uint8_t firmwareImage[kFirmwareImageSize] = {};
    std::int32_t serverTextLength = 0;
    std::int32_t firmwareLength = 0;
    std::int32_t serverReplyState = 0;
    std::int32_t updateStatus = 0;
    std::int32_t updateDetail = 0;
    std::int32_t filter = 0;
    std::int32_t uartMode = 0;
    std::uint8_t idReport[kIdReportSize] = {};
    std::uint8_t edgeEnable = 0;
    std::uint8_t edgeLeft = 0;
    std::uint8_t edgeRight = 0;
    std::uint8_t edgeTop = 0;
    std::uint8_t edgeBottom = 0;
    std::string customer;
    std::string productLine;
    std::string productRelease;
    // The legacy program's firmware name ("KVBR1" and the customer suffix),
    // set when the product or its loader is recognised.
    std::string legacyFirmwareName;

private:
    ControllerState();
    void initialise();
};

// updateStatus codes of the firmware check and update.
enum UpdateStatusCode : std::int32_t {
    StatusIdle = 0,
    StatusChecking = 1,
    StatusNoProduct = 2,
    StatusNewFirmware = 3,
    StatusUpToDate = 4,
    StatusNetworkError = 5,
    StatusUsbError = 6,
    StatusSizeError = 7,
    StatusKindError = 8,
    StatusProductError = 9,
    // No firmware server configured: no check was made.
    StatusServerNotSetUp = 10,
    StatusUpdated = 64,
};
