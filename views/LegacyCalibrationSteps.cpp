#include "views/CalibrationSteps.h"

// The legacy controller reports only three corners before it finishes: the
// top-left, the top-right and the bottom-left.
int calibrationTarget(int step)
{
    switch (step) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return -1;
    }
}
