#include "sim/SimBackend.h"
#include "sim/SimConfigFile.h"

SimController &simController()
{
    static SimController controller(loadSimConfig("ctrlsim.conf"));
    return controller;
}

HidBackend &hidBackend()
{
    return simController();
}
