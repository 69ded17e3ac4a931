// "ctrlsim.conf", the simulated controller's description.
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/InputFile.h"
#include "sim/SimConfigFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static InputFile input;
    const SimConfig config = loadSimConfig(input.write(data, size));
    // What the simulator later encodes must fit the fields it goes into.
    fuzzCheck(config.id.size() <= 62, "the ID fits its reply");
    fuzzCheck(!config.loaderVersion || config.loaderVersion->size() <= 63,
              "the loader text fits its reply");
    for (const SimPoint &p : config.touches)
        fuzzCheck(p.x >= 0 && p.x <= 4095 && p.y >= 0 && p.y <= 4095, "touches are on the sensor");
    fuzzCheck(config.brokenTx < simElectrodes(config).tx, "the broken line is one of the TX lines");
    return 0;
}
