#include "app/WorkerRelease.h"

#include <QThread>

void releaseWorker(QThread *thread, QDeadlineTimer patience)
{
    if (!thread)
        return;
    if (!thread->isRunning() || thread->wait(patience)) {
        delete thread;
        return;
    }
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread may have ended between the wait and the connection; a
    // second deleteLater is harmless.
    if (thread->isFinished())
        thread->deleteLater();
}
