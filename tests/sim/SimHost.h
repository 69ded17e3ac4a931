#pragma once

#include "link/Descramble.h"
#include "sim/SimController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// A minimal host for the simulated controller: finds the vendor collection
// the way the program does and exchanges raw reports, so the tests see
// exactly what travels on the wire.
class SimHost {
public:
    explicit SimHost(SimController &sim) : sim_(sim) {}

    bool open()
    {
        std::vector<HidInterfaceInfo> list;
        if (!sim_.listInterfaces(list))
            return false;
        for (const HidInterfaceInfo &info : list) {
            if (info.usagePage == 0xFF00 && info.usage == 1) {
                handle_ = sim_.openReadWrite(info.path);
                return handle_ != kInvalidHid;
            }
        }
        return false;
    }

    HidHandle handle() const { return handle_; }

    static SimReport request(std::uint8_t command, const std::vector<std::uint8_t> &payload = {})
    {
        SimReport r{};
        r[0] = 3;
        r[1] = command;
        for (std::size_t i = 0; i < payload.size() && i + 2 < r.size(); ++i)
            r[i + 2] = payload[i];
        return r;
    }

    bool send(const SimReport &r) { return sim_.setFeature(handle_, r.data(), r.size()); }
    bool send(std::uint8_t command, const std::vector<std::uint8_t> &payload = {})
    {
        return send(request(command, payload));
    }

    bool fetch(SimReport &reply)
    {
        reply = {};
        reply[0] = 3;
        return sim_.getFeature(handle_, reply.data(), reply.size());
    }

    // One request and one reply; a failure of either fails the test.
    SimReport query(std::uint8_t command, const std::vector<std::uint8_t> &payload = {})
    {
        SimReport reply{};
        EXPECT_TRUE(send(command, payload)) << "command " << int(command);
        EXPECT_TRUE(fetch(reply)) << "command " << int(command);
        return reply;
    }

    // One request, then `blocks` replies back to back.
    std::vector<std::uint8_t> stream(std::uint8_t command, int blocks)
    {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(send(command));
        for (int b = 0; b < blocks; ++b) {
            SimReport reply{};
            EXPECT_TRUE(fetch(reply)) << "block " << b;
            bytes.insert(bytes.end(), reply.begin(), reply.end());
        }
        return bytes;
    }

private:
    SimController &sim_;
    HidHandle handle_ = kInvalidHid;
};

// The status block as the program reads it.
struct DecodedStatus {
    int fwMajor, fwMinor, touchPoints, tx, rx, usbEnabled, threshold, fps, frameReady, rxR, foilSize, areaMode;
    int areaLeft, areaRight, areaTop, areaBottom;  // 0..4095
    char layout;
    int filter, uart;
    int edges[5];
};

inline DecodedStatus decodeStatus(const SimReport &r)
{
    const auto be = [&r](int at) { return (r[at] << 8) | r[at + 1]; };
    DecodedStatus s{};
    s.fwMajor = descramble(r[0]);
    s.fwMinor = descramble(r[1]);
    s.touchPoints = descramble(r[2]);
    s.tx = descramble(r[3]) & 0xFF;
    s.rx = descramble(r[4]) & 0xFF;
    s.usbEnabled = r[5] ? 1 : 0;
    s.threshold = r[6];
    s.fps = r[7];
    s.frameReady = static_cast<std::int8_t>(r[10]);
    s.rxR = descramble(r[11]) & 0xFF;
    s.foilSize = be(12);
    s.areaMode = static_cast<std::int8_t>(r[15]);
    s.areaLeft = be(16);
    s.areaRight = be(18);
    s.areaTop = be(20);
    s.areaBottom = be(22);
    s.layout = static_cast<char>(r[29]);
    s.filter = static_cast<std::int8_t>(r[31]);
    s.uart = static_cast<std::int8_t>(r[32]);
    for (int i = 0; i < 5; ++i)
        s.edges[i] = r[33 + i];
    return s;
}
