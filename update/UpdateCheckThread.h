#pragma once

#include "link/ControllerSnapshot.h"

#include <QThread>

#include <atomic>
#include <cstdint>

// Asks the firmware server for the latest version of the attached product
// and has its verdict ready when it emits done().
class UpdateCheckThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    // The controller the check asks about, as the window last saw it. Set
    // before start(), never while the check runs.
    void setController(const ControllerSnapshot &controller) { controller_ = controller; }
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
    void run() override;

private:
    std::atomic<unsigned> connection_{0};
    std::atomic<bool> verdictDropped_{false};
    ControllerSnapshot controller_;
    std::atomic<std::int32_t> verdict_{0};
};
