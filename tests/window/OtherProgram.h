#pragma once

#include "sim/SimBackend.h"
#include "sim/SimConfig.h"
#include "sim/SimController.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Another program on the simulated controller: its requests go straight to
// the device, past this program's link and record, as a second process's
// would. Call while this program's controller thread is idle or held, so
// the two never talk at once (the lock between programs does that for two
// real processes).
class OtherProgram {
public:
    // The settings block as the other program's command-line `set` sends
    // it: the controller's own values with `change` applied.
    static void writeSettings(const std::function<void(SimSettings &)> &change)
    {
        SimSettings s = simController().settings();
        change(s);
        send({0x0F, static_cast<std::uint8_t>(s.filter), static_cast<std::uint8_t>(s.layout),
              static_cast<std::uint8_t>(s.foilSize >> 8), static_cast<std::uint8_t>(s.foilSize),
              s.edgeEnable, s.edgeLeft, s.edgeRight, s.edgeTop, s.edgeBottom});
    }
    static void setTouchReporting(bool on) { send({0x01, static_cast<std::uint8_t>(on ? 1 : 0)}); }
    static void setThreshold(int threshold) { send({0x04, static_cast<std::uint8_t>(threshold)}); }

private:
    // One set-feature from byte 1 on (report id 3 first).
    static void send(const std::vector<std::uint8_t> &commandAndPayload)
    {
        std::vector<HidInterfaceInfo> interfaces;
        simController().listInterfaces(interfaces);
        for (const HidInterfaceInfo &i : interfaces) {
            if (i.usagePage != 0xFF00 || i.usage != 1)
                continue;
            const HidHandle h = simController().openReadWrite(i.path);
            std::array<std::uint8_t, 64> report{};
            report[0] = 3;
            for (std::size_t k = 0; k < commandAndPayload.size(); ++k)
                report[1 + k] = commandAndPayload[k];
            simController().setFeature(h, report.data(), report.size());
            simController().close(h);
            return;
        }
    }
};
