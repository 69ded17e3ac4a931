// A parameter file chosen in the parameters dialog: read by SettingsFile,
// each of the five values carried through the table as a QString, checked
// as a typed value would be, and stored in the record when accepted.
#include "config/EdgeParameters.h"
#include "settings/SettingsFile.h"
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/InputFile.h"
#include "link/ControllerState.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static InputFile input;
    const SettingsFile loaded(input.write(data, size));
    ControllerState &state = ControllerState::instance();
    for (const std::string &name : edgeParameterNames()) {
        const std::string text = QString::fromStdString(loaded.value(name)).toStdString();
        const EdgeCheck check = checkEdgeValue(name, text);
        fuzzCheck(check.accepted == check.message.empty(), "a refusal always says why");
        if (!check.accepted)
            continue;
        // An accepted value is a number in its range and is stored as is.
        const std::optional<std::int32_t> value = parseEdgeInteger(text);
        fuzzCheck(value && *value >= 0 && *value <= 100, "accepted values are in range");
        state.setEdgeValue(name, text);
        fuzzCheck(state.edgeValueText(name) == std::to_string(*value),
                  "an accepted value reads back unchanged");
    }
    return 0;
}
