#pragma once

#include <cstdint>
#include <vector>

// The report descriptors the controller's two HID interfaces present to the
// system. The system learns each interface's top-level usage from these
// bytes alone (the program never asks the device for it), so they carry
// what the program searches for: the touch digitizer's page and usage, and
// the vendor collection 0xFF00 / 1 with 63 bytes of feature report 3 (64
// with the report id).

inline const std::vector<std::uint8_t> &digitizerDescriptor()
{
    static const std::vector<std::uint8_t> bytes = {
        0x05, 0x0D,        // Usage Page (Digitizer)
        0x09, 0x04,        // Usage (Touch Screen)
        0xA1, 0x01,        // Collection (Application)
        0x85, 0x01,        //   Report ID 1
        0x09, 0x22,        //   Usage (Finger)
        0xA1, 0x02,        //   Collection (Logical)
        0x09, 0x42,        //     Usage (Tip Switch)
        0x15, 0x00,        //     Logical Minimum 0
        0x25, 0x01,        //     Logical Maximum 1
        0x75, 0x01,        //     Report Size 1
        0x95, 0x01,        //     Report Count 1
        0x81, 0x02,        //     Input (Data, Variable, Absolute)
        0x95, 0x07,        //     Report Count 7
        0x81, 0x03,        //     Input (Constant)
        0x05, 0x01,        //     Usage Page (Generic Desktop)
        0x09, 0x30,        //     Usage (X)
        0x09, 0x31,        //     Usage (Y)
        0x26, 0xFF, 0x0F,  //     Logical Maximum 4095
        0x75, 0x10,        //     Report Size 16
        0x95, 0x02,        //     Report Count 2
        0x81, 0x02,        //     Input (Data, Variable, Absolute)
        0xC0,              //   End Collection
        0xC0,              // End Collection
    };
    return bytes;
}

inline const std::vector<std::uint8_t> &vendorDescriptor()
{
    static const std::vector<std::uint8_t> bytes = {
        0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x85, 0x03,        //   Report ID 3
        0x09, 0x01,        //   Usage (1)
        0x15, 0x00,        //   Logical Minimum 0
        0x26, 0xFF, 0x00,  //   Logical Maximum 255
        0x75, 0x08,        //   Report Size 8
        0x95, 0x3F,        //   Report Count 63
        0xB1, 0x02,        //   Feature (Data, Variable, Absolute)
        0xC0,              // End Collection
    };
    return bytes;
}
