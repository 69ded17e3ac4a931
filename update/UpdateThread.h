#pragma once

#include "update/WorkerThread.h"

#include <cstdint>
#include <mutex>
#include <string>

// How a firmware update ended: its status and detail codes, and the name
// the server was asked about.
struct UpdateOutcome {
    std::int32_t status = 0;
    std::int32_t detail = 0;
    std::string firmwareName;
};

// Programs the firmware from the server into the controller. The
// programming itself runs on the controller thread, like every command;
// this thread only waits for it, so the program can outlive its window
// until the programming has ended. The outcome is ready when done() arrives.
class UpdateThread : public WorkerThread {
    Q_OBJECT
public:
    using WorkerThread::WorkerThread;

    UpdateOutcome outcome() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcome_;
    }

    // As if a programming had just ended so: for tests of how the window
    // tells every outcome without driving a controller into each failure.
    void setOutcome(const UpdateOutcome &outcome)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_ = outcome;
    }

signals:
    // A stage of the programming began (done 0) or moved on: `stage` is a
    // ProgrammingStage, `done` of `total` its transfers. Emitted from the
    // controller thread; receivers on the GUI thread get it queued.
    void progress(int stage, int done, int total);
    void done();

protected:
    void work() override;

private:
    // done() is queued through Qt's event queue, which orders the threads,
    // but with locks race detectors do not see; this one they do.
    mutable std::mutex mutex_;
    UpdateOutcome outcome_;
};
