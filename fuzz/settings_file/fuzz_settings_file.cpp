// "kvctrl.conf" and every file of its syntax go through SettingsFile, which
// reads its lines with readTextLine.
#include "config/SettingsFile.h"
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/InputFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static InputFile input;
    const SettingsFile settings(input.write(data, size));
    for (const auto &[key, value] : settings.entries()) {
        // Keys are stored trimmed and upper-cased, so every stored key is
        // found again by value() under its own name.
        for (char c : key)
            fuzzCheck(c < 'a' || c > 'z', "stored keys are upper-case");
        fuzzCheck(settings.value(key) == value, "every stored key is found by value()");
    }
    return 0;
}
