#pragma once

#include <QThread>

#include <cstdint>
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
class UpdateThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    UpdateOutcome outcome() const { return outcome_; }

signals:
    void done();

protected:
    void run() override;

private:
    UpdateOutcome outcome_;
};
