#pragma once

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

    // A whole reply arrived. The fetch names report 3 in byte 0 and, for a
    // streamed frame, the frame in byte 1.
    bool fetch(SimReport &reply, std::uint8_t command = 0)
    {
        reply = {};
        reply[0] = 3;
        reply[1] = command;
        return sim_.getFeature(handle_, reply.data(), reply.size()) == reply.size();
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
            EXPECT_TRUE(fetch(reply, command)) << "block " << b;
            bytes.insert(bytes.end(), reply.begin(), reply.end());
        }
        return bytes;
    }

private:
    SimController &sim_;
    HidHandle handle_ = kInvalidHid;
};

// The host's side of the byte hiding, worked out here and not taken from the
// program or from the simulator's encoder, so that a fault made on both
// sides of the wire cannot cancel out. sim_scramble_test pins each of these
// to byte pairs worked out by hand.
constexpr int kHostKey = 0x5A;

// Add K in 8 bits, then XOR with K.
inline int unhide(std::uint8_t wire) { return ((wire + kHostKey) % 256) ^ kHostKey; }
// Threshold cells are signed.
inline int thresholdLevel(std::uint8_t wire)
{
    const int v = unhide(wire);
    return v < 128 ? v : v - 256;
}
// Raw and test cells arrive inverted.
inline int sensorLevel(std::uint8_t wire) { return 255 - unhide(wire); }
inline std::uint8_t serialPlain(std::uint8_t wire) { return static_cast<std::uint8_t>(wire ^ kHostKey); }

// The status block as the device meant it (the hidden counts and versions
// are taken to 8 bits, as they travel).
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
    s.fwMajor = unhide(r[0]);
    s.fwMinor = unhide(r[1]);
    s.touchPoints = unhide(r[2]);
    s.tx = unhide(r[3]);
    s.rx = unhide(r[4]);
    s.usbEnabled = r[5] ? 1 : 0;
    s.threshold = r[6];
    s.fps = r[7];
    s.frameReady = static_cast<std::int8_t>(r[10]);
    s.rxR = unhide(r[11]);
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
