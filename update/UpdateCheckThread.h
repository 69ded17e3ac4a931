#pragma once

#include <QThread>

class UpdateCheckThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

signals:
    void done();

protected:
    void run() override;
};
