// The older program reads "kvctrl.conf" with its own rules for the customer
// word, which then names the firmware it asks the server for.
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/InputFile.h"
#include "link/ControllerState.h"
#include "link/LegacyCustomer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static InputFile input;
    ControllerState &state = ControllerState::instance();
    state.customer.clear();
    readLegacyCustomer(state, input.write(data, size));
    // "_" and at most the 28 characters the customer field holds.
    fuzzCheck(state.customer.empty() || (state.customer[0] == '_' && state.customer.size() <= 29),
              "the customer word fits its field");
    const std::string name = legacyFirmwareNameFor(state.customer);
    fuzzCheck(name.compare(0, 5, "KVBR1") == 0 && name.size() <= 49,
              "the firmware name is KVBR1 and fits its field");
    return 0;
}
