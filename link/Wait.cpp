/*
 * A process-wide replaceable wait. waitMs copies the installed function under the mutex and calls
 * it after the lock is released, so a long wait never holds up setWaitFunction. With no function
 * installed it sleeps for real.
 */
#include "link/Wait.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex &waitMutex()
{
    static std::mutex m;
    return m;
}
WaitFunction &override()
{
    static WaitFunction w;
    return w;
}
} // namespace

void setWaitFunction(WaitFunction wait)
{
    std::lock_guard<std::mutex> lock(waitMutex());
    override() = std::move(wait);
}

void waitMs(int ms)
{
    WaitFunction wait;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        wait = override();
    }
    if (wait) {
        wait(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
