#pragma once

#include "sharing/ControllerSnapshot.h"
#include "update/WorkerThread.h"

#include <atomic>
#include <cstdint>

// Asks the firmware server for the latest version of the attached product
// and has its verdict ready when it emits done().
class UpdateCheckThread : public WorkerThread {
    Q_OBJECT
public:
    using WorkerThread::WorkerThread;

    // Asks about `controller`, as the window last saw it, once an earlier
    // check has ended.
    void check(const ControllerSnapshot &controller)
    {
        join();
        controller_ = controller;
        abandoned_ = false;
        start();
    }
    // Nobody waits for the answer any more: a running check ends within
    // about a second, so its owner can join it before the program's
    // libraries go. Its verdict is then a network error.
    void abandon() { abandoned_ = true; }
    // The verdict of the last run (an updateStatus code), once done() came.
    std::int32_t verdict() const { return verdict_; }

    // The controller went away while a check may be running: that check's
    // verdict belongs to the old connection and must not reach the record.
    // Called on the GUI thread.
    void connectionLost() { ++connection_; }
    // True when the last run's verdict was dropped for that reason.
    bool verdictDropped() const { return verdictDropped_; }

signals:
    void done();

protected:
    void work() override;

private:
    std::atomic<unsigned> connection_{0};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> verdictDropped_{false};
    ControllerSnapshot controller_;
    std::atomic<std::int32_t> verdict_{0};
};
