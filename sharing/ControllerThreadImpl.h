#pragma once

#include "sharing/ControllerThread.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ControllerLock;

// What the controller thread's queue, its sequences and its end share. Every
// field below `mutex` is read and written under it unless it is atomic.
struct ControllerThread::Impl {
    struct Job {
        QObject *receiver = nullptr;  // compared only, never dereferenced here
        std::function<void()> run;
        std::function<void()> deliver;
        // Runs instead of `run` when the job is dropped unrun.
        std::function<void()> skip;
        std::shared_ptr<std::atomic<bool>> dropped;
        // Set once `run` has returned. The delivery reads it first: Qt's
        // event queue orders the two threads as well, but through locks
        // that race detectors cannot see.
        std::shared_ptr<std::atomic<bool>> finished;
        bool write = false;
        // False for the thread's own bookkeeping (a sequence's end).
        bool needsController = true;
    };

    // A finished job's result on its way to the GUI thread.
    struct Delivery {
        QObject *receiver = nullptr;
        std::function<void()> deliver;
        std::shared_ptr<std::atomic<bool>> dropped;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // Jobs taken out under `mutex` whose skips run once it is let go: a skip
    // may take the mutex itself (a sequence's end does), and the mutex is
    // not recursive.
    using Skipped = std::vector<std::function<void()>>;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    // Results wait here, under `mutex`, and the posted event only says that
    // there are some: the values themselves never travel through Qt's event
    // queue, whose locks race detectors cannot see.
    std::deque<Delivery> outbox;
    bool running = false;
    // The running job has the controller (or needs none) and is sending.
    bool sending = false;
    bool runningWrite = false;
    QObject *runningReceiver = nullptr;
    std::shared_ptr<std::atomic<bool>> runningDropped;
    std::atomic<int> undelivered{0};
    // Sequences begun and not yet ended on the thread.
    int sequences = 0;
    // Sequences whose owners have not called end(): the posting thread's
    // view, ahead of `sequences` by the jobs still queued before each end.
    int sequencesAsked = 0;
    // The thread keeps the lock between programs after its job (a sequence
    // holds it between its steps).
    bool holdsController = false;
    // The program ends: reads are no longer taken, writes still are.
    bool finishing = false;
    // The end's time is up: every wait for the controller ends now and
    // nothing more is taken.
    std::atomic<bool> stopping{false};
    // Writes dropped unsent since the thread started; an end reports the
    // ones dropped during it.
    int writesNotSent = 0;
    std::atomic<bool> waitingForOther{false};
    std::string lockProblem;
    // Why the present wait for the controller is not another program's
    // hold: the lock cannot be opened for want of descriptors.
    std::string waitProblem;
    std::thread::id id;
    // Results are handed to the GUI thread through this object's event
    // queue.
    QObject *mailbox = nullptr;

    // Under `mutex`: marks the job dropped and counts it when it was a write
    // for the controller; its skip goes to `skipped`.
    void drop(Job &job, Skipped &skipped);
    static void runSkips(Skipped &skipped);

    // Under `mutex`: whether the thread keeps the lock between programs
    // once its job is done. The program's end closes every sequence.
    bool keepsController() const { return sequences > 0; }

    bool takeController(ControllerLock &processLock, const Job &job);
    void loop();
    void deliverResults();
};
