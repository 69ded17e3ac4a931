#include "tests/support/TestSupport.h"

#include "link/ControllerLink.h"
#include "sharing/ControllerThread.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/Wait.h"
#include "sim/SimBackend.h"

#include <mutex>

namespace {

std::mutex linesMutex;
std::vector<std::string> lines;

void testDesktop(int &width, int &height)
{
    width = 1920;
    height = 1080;
}

} // namespace

void resetWorld(const SimConfig &config)
{
    // Once a window started the controller thread the link is its alone:
    // everything the thread may have left behind settles first, then the
    // link is closed there.
    if (ControllerThread::started()) {
        ControllerThread::instance().waitIdle();
        ControllerThread::instance().runAndWait([] { ControllerLink::instance().close(); });
    } else {
        ControllerLink::instance().close();
    }
    simController().reset(config);
    // Waits move the simulated controller's clock instead of sleeping, so a
    // four-probe loader wait costs no time but still lets the device "reboot".
    simController().useVirtualClock(true);
    setWaitFunction([](int ms) { simController().advanceClock(ms); });
    ControllerState::setDesktopSizeSource(testDesktop);
    ControllerState::instance().reset();
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.clear();
    }
    setDiagSink([](const std::string &line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
}

const std::vector<std::string> &capturedDiagLines() { return lines; }
