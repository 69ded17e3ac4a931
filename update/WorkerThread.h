#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <mutex>

// A QThread whose end its waiter sees through a lock of our own. Qt ends a
// thread behind locks that race detectors cannot see, so without this
// whatever the waiter then reads, reuses or frees looks raced with the
// work that just ended.
class WorkerThread : public QThread {
public:
    using QThread::QThread;

    // QThread::wait; once it returns true, all the work did is visible to
    // the caller. True at once for a thread that is not running.
    bool join(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever))
    {
        if (!wait(deadline))
            return false;
        std::lock_guard<std::mutex> ended(working_);
        return true;
    }

protected:
    virtual void work() = 0;

private:
    void run() final
    {
        std::lock_guard<std::mutex> working(working_);
        work();
    }

    std::mutex working_;
};
