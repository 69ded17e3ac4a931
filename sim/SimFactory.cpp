/*
 * Creates the simulated controllers once, one per description loaded from "ctrlsim.conf", and
 * picks the HID backend: a lone controller serves directly, several go behind one bench.
 */
#include "sim/SimBackend.h"
#include "sim/SimBench.h"
#include "sim/SimConfigFile.h"

const std::vector<SimController *> &simControllers()
{
    // A function-local static: filled on the first call, and reused by every later one.
    static const std::vector<SimController *> controllers = [] {
        std::vector<SimController *> all;
        for (const SimConfig &config : loadSimConfigs("ctrlsim.conf"))
            all.push_back(new SimController(config));
        return all;
    }();
    return controllers;
}

SimController &simController()
{
    return *simControllers().front();
}

HidBackend &hidBackend()
{
    // One controller is its own backend, exactly as before there were more.
    if (simControllers().size() == 1)
        return simController();
    static SimBench *bench = new SimBench(simControllers());
    return *bench;
}
