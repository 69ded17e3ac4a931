#include "views/CalibrationSteps.h"

// Steps 1, 2 and 3 are the top-left, top-right and bottom-left corners. The
// bottom-right corner comes as step 10, because step 4 already means
// "finished".
int calibrationTarget(int step)
{
    switch (step) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 3;
    case 10:
        return 2;
    default:
        return -1;
    }
}
