#pragma once

#include <QThread>

// Programs the firmware from the server into the controller; the outcome is
// in updateStatus and updateDetail when done() arrives.
class UpdateThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

signals:
    void done();

protected:
    void run() override;
};
