#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The one thread that talks to the controller. Windows hand it jobs; it runs
// them one at a time, in the order they were asked, and hands each result
// back as a value on the asking object's thread. A real controller takes one
// to three milliseconds per report and a threshold frame is almost two
// hundred of them, so the window must never wait for the USB itself.
//
// Created on first use (from the GUI thread) and never destroyed, like the
// link it owns; from its start the link refuses calls from any other thread.
class ControllerThread {
public:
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
        using Result = decltype(work());
        auto slot = std::make_shared<std::optional<Result>>();
        QPointer<QObject> alive(receiver);
        enqueue(receiver, [slot, work = std::move(work)]() mutable { slot->emplace(work()); },
                [slot, alive, deliver = std::move(deliver)]() mutable {
                    if (alive)
                        deliver(std::move(**slot));
                });
    }

    // A read without a result to deliver.
    void post(QObject *receiver, std::function<void()> work);

    // A write: it changes the controller, so it belongs to the program, not
    // to the window that asked. cancel(receiver) and the receiver's end drop
    // only the delivery of its result; the job itself always runs.
    template <typename Work, typename Deliver>
    void postWrite(QObject *receiver, Work work, Deliver deliver)
    {
        using Result = decltype(work());
        auto slot = std::make_shared<std::optional<Result>>();
        QPointer<QObject> alive(receiver);
        enqueue(receiver, [slot, work = std::move(work)]() mutable { slot->emplace(work()); },
                [slot, alive, deliver = std::move(deliver)]() mutable {
                    if (alive)
                        deliver(std::move(**slot));
                },
                JobKind::Write);
    }
    void postWrite(std::function<void()> work);

    // Drops the receiver's reads that have not started; a job of it that is
    // running finishes, but its result is not delivered. Its writes still
    // run, without delivery.
    void cancel(QObject *receiver);
    // Jobs of `receiver` queued or running.
    int pending(QObject *receiver) const;

    // Runs `work` on the controller thread and waits for it; runs it at once
    // when called on the controller thread. For set-up steps of tests and
    // tools, never for the window's own work.
    void runAndWait(const std::function<void()> &work);

    // Waits until nothing is queued or running and every result was
    // delivered (the caller's events are processed meanwhile). For tests.
    bool waitIdle(int timeoutMs = 30000);

    bool isCurrentThread() const;

private:
    ControllerThread();
    struct Impl;
    enum class JobKind { Read, Write };
    void enqueue(QObject *receiver, std::function<void()> run, std::function<void()> deliver,
                 JobKind kind = JobKind::Read);
    std::unique_ptr<Impl> impl_;
};
