#include "views/RiseDifference.h"

int makeRiseDifference(std::uint8_t *frame, const std::uint8_t *baseline, int count)
{
    int strongest = 0;
    for (int i = 0; i < count; ++i) {
        const int rise = frame[i] > baseline[i] ? frame[i] - baseline[i] : 0;
        frame[i] = static_cast<std::uint8_t>(rise);
        if (rise > strongest)
            strongest = rise;
    }
    // Integer stretching: the floating-point factor 160 / m can land the
    // strongest rise a hair below 160, and truncation would then show 159.
    if (strongest > 0 && strongest < kRiseFullScale) {
        for (int i = 0; i < count; ++i)
            frame[i] = static_cast<std::uint8_t>(frame[i] * kRiseFullScale / strongest);
    }
    return strongest;
}
