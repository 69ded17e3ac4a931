#include "app/WorkerRelease.h"

#include "update/WorkerThread.h"

void releaseWorker(WorkerThread *thread, QDeadlineTimer patience)
{
    if (!thread)
        return;
    if (thread->join(patience)) {
        delete thread;
        return;
    }
    const auto deleteAfterJoin = [thread] {
        thread->join();
        thread->deleteLater();
    };
    QObject::connect(thread, &QThread::finished, thread, deleteAfterJoin);
    // The thread may have ended between the wait and the connection; a
    // second deleteLater is harmless.
    if (thread->isFinished())
        deleteAfterJoin();
}
