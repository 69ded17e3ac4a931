#include "link/ControllerLink.h"
#include "link/ControllerLock.h"
#include "tests/support/TestIsolation.h"
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

// One QApplication for the whole test program, so GUI and non-GUI tests can
// share a binary; the platform is offscreen (set by CMake on every test).
int main(int argc, char **argv)
{
    // Before anything reads the environment or describes a controller.
    const TestIsolation isolation;
    QApplication app(argc, argv);
    // A test that lets the GUI thread touch the controller ends right there.
    ControllerLink::setStrictThreadCheck(true);
    // The simulated controller lives in this process: test programs running
    // side by side must not wait for one another's controller jobs.
    ControllerLock::setControllerPrivate(true);
    // Updates and line tests land in the station history: this program's
    // own, never the user's.
    QTemporaryDir state;
    if (state.isValid())
        ::setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
