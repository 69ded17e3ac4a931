#pragma once

#include <QDeadlineTimer>

class WorkerThread;

// Deletes a worker thread object without ever destroying a running thread.
// Waits until `patience` expires; a thread still running after that is left
// to delete itself (through the event loop) once it finishes, or to end with
// the process. QDeadlineTimer::Forever waits as long as the thread runs.
void releaseWorker(WorkerThread *thread, QDeadlineTimer patience);
