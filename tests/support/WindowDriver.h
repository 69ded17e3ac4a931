#pragma once

#include "app/MainDialog.h"
#include "sharing/ControllerThread.h"

#include <gtest/gtest.h>

// How a test makes a main window talk to the controller. The window hands
// its commands to the controller thread and shows the results when they
// come back, so each step ends by waiting for them: a test looks at the
// window only once the window has seen the controller's answer.

// Returns once every job handed to the controller thread has run and its
// result has reached the window that asked.
inline void awaitController()
{
    ASSERT_TRUE(ControllerThread::instance().waitIdle()) << "the controller thread did not finish";
}

// One status poll, as each tick of the poll timer starts it.
inline void pollWindow(MainDialog &window)
{
    window.detectDriverStatus();
    awaitController();
}
