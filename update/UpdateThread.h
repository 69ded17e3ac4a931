#pragma once

#include <QThread>

class UpdateThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

signals:
    void done();

protected:
    void run() override;
};
