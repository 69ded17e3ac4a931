#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The one thread that talks to the controller. Windows hand it jobs; it runs
// them one at a time, in the order they were asked, and hands each result
// back as a value on the asking object's thread. A real controller takes one
// to three milliseconds per report and a threshold frame is almost two
// hundred of them, so the window must never wait for the USB itself.
//
// Created on first use (from the GUI thread) and never destroyed, like the
// link it owns; from its start the link refuses calls from any other thread.
//
// Other programs may want the same controller: every job that talks to it
// first takes the lock between programs (ControllerLock). Between jobs the
// thread lets go, and a program that waits meanwhile gets the controller
// before the next job; a Sequence keeps it over several jobs.
class ControllerThread {
public:
    // Commands that must follow each other with no other program's between
    // them (a broken-line test, a calibration from start to store). From the
    // first job after begin to end, the thread keeps the controller; end
    // takes effect after the jobs posted before it. A Sequence that goes
    // away ends itself, so a window that dies never leaves the controller
    // held. Use on the thread that posts the jobs.
    class Sequence {
    public:
        Sequence() = default;
        ~Sequence() { end(); }
        Sequence(Sequence &&other) noexcept : thread_(std::exchange(other.thread_, nullptr)) {}
        Sequence &operator=(Sequence &&other) noexcept
        {
            if (this != &other) {
                end();
                thread_ = std::exchange(other.thread_, nullptr);
            }
            return *this;
        }
        Sequence(const Sequence &) = delete;
        Sequence &operator=(const Sequence &) = delete;

        void end();
        bool active() const { return thread_ != nullptr; }

    private:
        friend class ControllerThread;
        explicit Sequence(ControllerThread *thread) : thread_(thread) {}
        ControllerThread *thread_ = nullptr;
    };

    static ControllerThread &instance();
    // Whether instance() was ever called: tools and tests that never start
    // the thread may use the link directly.
    static bool started();

    // Runs `work` on the controller thread after everything asked before it;
    // then `deliver(result)` runs on `receiver`'s thread, unless `receiver`
    // was destroyed or cancel(receiver) was called in between. Call from the
    // receiver's thread.
    template <typename Work, typename Deliver>
    void post(QObject *receiver, Work work, Deliver deliver)
    {
        postAs(JobKind::Read, receiver, std::move(work), std::move(deliver));
    }

    // A read without a result to deliver.
    void post(QObject *receiver, std::function<void()> work);

    // A write: it changes the controller, so it belongs to the program, not
    // to the window that asked. cancel(receiver) and the receiver's end drop
    // only the delivery of its result; the job itself always runs.
    template <typename Work, typename Deliver>
    void postWrite(QObject *receiver, Work work, Deliver deliver)
    {
        postAs(JobKind::Write, receiver, std::move(work), std::move(deliver));
    }
    void postWrite(std::function<void()> work);

    Sequence beginSequence();
    // Sequences begun and not yet ended by their owners: something in the
    // program holds the controller over several commands, and the link must
    // not be pointed elsewhere under it. Use on the thread that posts jobs.
    int sequencesOpen() const;

    // Nothing of the receiver's is delivered from now on: not a result of a
    // job still queued, nor of one running, nor of one that has finished and
    // waits to be handed over. Its reads that have not started are dropped
    // (one waiting for the controller too); its writes still run.
    void cancel(QObject *receiver);
    // Jobs of `receiver` queued or running.
    int pending(QObject *receiver) const;

    // Runs `work` on the controller thread and waits for it; runs it at once
    // when called on the controller thread. For workers (the firmware
    // update) and set-up steps of tests, never on the GUI thread of a
    // window. False when the work did not run: cancel(owner) came before it
    // started (or while it waited for another program), or the program
    // ended first.
    bool runAndWait(QObject *owner, const std::function<void()> &work);
    void runAndWait(const std::function<void()> &work) { runAndWait(nullptr, work); }

    // At the program's end: reads still queued, or waiting for another
    // program, are dropped at once, and the writes already asked for are
    // sent in order for at most `timeoutMs`. Then what is left is dropped,
    // every sequence is closed and the controller let go; a write whose
    // sending has begun is finished first, never cut short. Returns how many
    // writes were not sent (the controller was not free in time); one
    // diagnostic line says so. Never waits on another program beyond
    // `timeoutMs`, and calls nothing of a job's with the queue locked.
    int finish(int timeoutMs = kFinishMs);
    static constexpr int kFinishMs = 5000;

    // The next job waits for another program that holds the controller.
    bool waitingForOtherProgram() const;
    // Why the lock between programs could not be used (the jobs then run
    // without it); empty when it could.
    std::string lockProblem() const;
    // While waitingForOtherProgram(): why the lock cannot be opened now (the
    // system is out of descriptors), empty when another program holds it.
    std::string lockWaitProblem() const;

    // Waits until nothing is queued or running and every result was
    // delivered (the caller's events are processed meanwhile). For tests.
    bool waitIdle(int timeoutMs = 30000);

    bool isCurrentThread() const;

private:
    ControllerThread();
    struct Impl;
    enum class JobKind { Read, Write };
    void enqueue(QObject *receiver, std::function<void()> run, std::function<void()> deliver,
                 JobKind kind = JobKind::Read, std::function<void()> skip = {},
                 bool needsController = true);
    void endSequence();
    // The result travels from the controller thread to the receiver's in a
    // shared slot; the receiver's death between the two drops it.
    template <typename Work, typename Deliver>
    void postAs(JobKind kind, QObject *receiver, Work work, Deliver deliver)
    {
        using Result = decltype(work());
        auto slot = std::make_shared<std::optional<Result>>();
        QPointer<QObject> alive(receiver);
        enqueue(receiver, [slot, work = std::move(work)]() mutable { slot->emplace(work()); },
                [slot, alive, deliver = std::move(deliver)]() mutable {
                    if (alive)
                        deliver(std::move(**slot));
                },
                kind);
    }
    std::unique_ptr<Impl> impl_;
};
