#pragma once

#include <QThread>

#include <atomic>

// Asks the firmware server for the latest version of the attached product
// and leaves the verdict in updateStatus before it emits done().
class UpdateCheckThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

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
};
