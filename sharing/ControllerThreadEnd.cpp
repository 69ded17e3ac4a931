// The rules that outlast single jobs: sequences, which keep the controller
// between their steps, and the program's end, which must neither hang nor
// cut a write short.
#include "sharing/ControllerThread.h"

#include "sharing/ControllerThreadImpl.h"
#include "transport/Diagnostics.h"

#include <algorithm>
#include <chrono>

namespace {
// How long the end waits, once its time is up, for a job that had not yet
// started sending to give up its wait: one look at the lock takes a few
// milliseconds, so this is only a guard against waiting for ever.
constexpr auto kSettleLimit = std::chrono::seconds(1);

// Short waits on the system clock: race detectors follow the mutex through
// pthread_cond_timedwait, not through the steady-clock wait. Deadlines stay
// on the steady clock.
void waitAWhile(std::condition_variable &wake, std::unique_lock<std::mutex> &lock)
{
    wake.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(5));
}
} // namespace

ControllerThread::Sequence ControllerThread::beginSequence()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ++impl_->sequences;
    ++impl_->sequencesAsked;
    return Sequence(this);
}

int ControllerThread::sequencesOpen() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->sequencesAsked;
}

void ControllerThread::Sequence::end()
{
    if (ControllerThread *thread = std::exchange(thread_, nullptr))
        thread->endSequence();
}

void ControllerThread::endSequence()
{
    // In the queue, so the jobs posted before the end still run under the
    // sequence; it runs whatever becomes of its owner. Dropped unrun (at the
    // program's end) it still ends the sequence.
    Impl *impl = impl_.get();
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->sequencesAsked = std::max(0, impl->sequencesAsked - 1);
    }
    auto ended = [impl] {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->sequences = std::max(0, impl->sequences - 1);
    };
    enqueue(nullptr, ended, {}, JobKind::Write, ended, false);
}

int ControllerThread::finish(int timeoutMs)
{
    Impl &impl = *impl_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Impl::Skipped skipped;
    std::unique_lock<std::mutex> lock(impl.mutex);
    const int notSentBefore = impl.writesNotSent;
    impl.finishing = true;
    // Reads go first: nobody will see their answers, and one that waits for
    // another program would use up the time the writes have.
    for (auto it = impl.queue.begin(); it != impl.queue.end();) {
        if (!it->write) {
            impl.drop(*it, skipped);
            it = impl.queue.erase(it);
        } else {
            ++it;
        }
    }
    if (impl.running && !impl.sending && !impl.runningWrite)
        *impl.runningDropped = true;
    lock.unlock();
    Impl::runSkips(skipped);

    // The writes and the ends of their sequences drain in order, so the
    // steps of a calibration's store still follow each other unbroken.
    lock.lock();
    while ((!impl.queue.empty() || impl.running) && std::chrono::steady_clock::now() < deadline)
        waitAWhile(impl.wake, lock);

    // Whatever is left never gets the controller, and a sequence nobody
    // ended is closed: the controller must be free once the program is gone.
    impl.stopping = true;
    impl.sequences = 0;
    for (Impl::Job &job : impl.queue)
        impl.drop(job, skipped);
    impl.queue.clear();
    lock.unlock();
    impl.wake.notify_all();
    Impl::runSkips(skipped);

    // A job that is sending is waited for to its end: a write cut in the
    // middle leaves the controller half set (an area stored, touch reporting
    // still off). One that is still waiting for the controller gives up now.
    lock.lock();
    const auto settleLimit = std::chrono::steady_clock::now() + kSettleLimit;
    while ((impl.running && impl.sending)
           || ((impl.running || impl.holdsController)
               && std::chrono::steady_clock::now() < settleLimit))
        waitAWhile(impl.wake, lock);
    const int notSent = impl.writesNotSent - notSentBefore;
    // The thread is as it was before the end: a test goes on with it.
    impl.stopping = false;
    impl.finishing = false;
    lock.unlock();
    if (notSent > 0)
        diag("controller: %d command%s not sent; the controller was not free before the "
             "program ended\n",
             notSent, notSent == 1 ? " was" : "s were");
    return notSent;
}
