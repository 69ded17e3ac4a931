#include "link/ControllerThread.h"

#include "link/ControllerLink.h"
#include "link/ControllerLock.h"
#include "link/Diagnostics.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {
std::atomic<ControllerThread *> startedInstance{nullptr};

// Lives on the GUI thread; an event posted to it means results may wait in
// the outbox. The event is made on the controller thread and read only
// inside Qt, so any event just looks into the outbox, which costs a lock
// when it is empty.
class Mailbox : public QObject {
public:
    explicit Mailbox(std::function<void()> deliver) : deliver_(std::move(deliver)) {}
    bool event(QEvent *event) override
    {
        deliver_();
        return QObject::event(event);
    }

private:
    std::function<void()> deliver_;
};
}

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
    QObject *runningReceiver = nullptr;
    std::shared_ptr<std::atomic<bool>> runningDropped;
    std::atomic<int> undelivered{0};
    // Sequences begun and not yet ended on the thread.
    int sequences = 0;
    // The program is ending: every wait for the controller ends now.
    std::atomic<bool> stopping{false};
    std::atomic<bool> waitingForOther{false};
    std::string lockProblem;
    std::thread::id id;
    // Results are handed to the GUI thread through this object's event
    // queue.
    QObject *mailbox = nullptr;

    // Drops a job unrun, under `mutex`.
    static void drop(Job &job)
    {
        *job.dropped = true;
        if (job.skip)
            job.skip();
    }

    // Takes the lock between programs for the controller the job is about
    // to talk to. False when the wait was ended: the program ends, or a
    // read's receiver cancelled it.
    bool takeController(ControllerLock &processLock, const Job &job)
    {
        if (ControllerLock::controllerPrivate() || !job.needsController)
            return true;
        const std::string path = ControllerLink::instance().lockPath();
        // No controller: nothing to share, and the job finds nothing either.
        if (path.empty())
            return true;
        processLock.setPath(path);
        const auto dropped = job.dropped;
        const bool write = job.write;
        const ControllerLock::Outcome outcome = processLock.take(
            [this, dropped, write] { return stopping.load() || (!write && dropped->load()); },
            [this] { waitingForOther = true; });
        waitingForOther = false;
        if (outcome == ControllerLock::Outcome::Stopped)
            return false;
        std::string problem;
        if (outcome == ControllerLock::Outcome::Unavailable)
            problem = processLock.problem();
        std::lock_guard<std::mutex> lock(mutex);
        if (problem != lockProblem && !problem.empty())
            diag("controller lock %s; going on without it\n", problem.c_str());
        lockProblem = problem;
        return true;
    }

    void loop()
    {
        ControllerLink::instance().bindToCurrentThread();
        ControllerLock processLock;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return !queue.empty(); });
                job = std::move(queue.front());
                queue.pop_front();
                running = true;
                sending = false;
                runningReceiver = job.receiver;
                runningDropped = job.dropped;
            }
            const bool mayRun = takeController(processLock, job);
            if (mayRun) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    sending = true;
                }
                job.run();
                job.finished->store(true, std::memory_order_release);
            } else {
                std::lock_guard<std::mutex> lock(mutex);
                drop(job);
            }
            bool keep = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                keep = sequences > 0 && !stopping;
            }
            // Between sequences and single jobs the controller is free for
            // a program that waits for it.
            if (!keep)
                processLock.release();
            if (mayRun && job.deliver) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    outbox.push_back({job.receiver, std::move(job.deliver), job.dropped, job.finished});
                    ++undelivered;
                }
                QCoreApplication::postEvent(mailbox, new QEvent(QEvent::User));
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                running = false;
                sending = false;
                runningReceiver = nullptr;
                runningDropped.reset();
            }
            wake.notify_all();
        }
    }

    // On the GUI thread. A result may post the next job, so none runs with
    // the lock held.
    void deliverResults()
    {
        for (;;) {
            Delivery delivery;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (outbox.empty())
                    return;
                delivery = std::move(outbox.front());
                outbox.pop_front();
            }
            if (delivery.finished->load(std::memory_order_acquire) && !*delivery.dropped)
                delivery.deliver();
            --undelivered;
        }
    }
};

ControllerThread &ControllerThread::instance()
{
    static ControllerThread *thread = new ControllerThread();
    return *thread;
}

bool ControllerThread::started() { return startedInstance.load() != nullptr; }

ControllerThread::ControllerThread() : impl_(std::make_unique<Impl>())
{
    // The link, the record and the settings they read are built here, on the
    // GUI thread, before the controller thread takes the link over.
    ControllerLink::instance();
    impl_->mailbox = new Mailbox([impl = impl_.get()] { impl->deliverResults(); });
    // The first command may be asked from a worker (an update started before
    // any view): results still belong to the GUI thread, not to a worker
    // that ends and leaves them undelivered.
    if (QCoreApplication *app = QCoreApplication::instance())
        impl_->mailbox->moveToThread(app->thread());
    std::promise<std::thread::id> running;
    std::thread([impl = impl_.get(), &running] {
        running.set_value(std::this_thread::get_id());
        impl->loop();
    }).detach();
    impl_->id = running.get_future().get();
    startedInstance = this;
}

void ControllerThread::enqueue(QObject *receiver, std::function<void()> run,
                               std::function<void()> deliver, JobKind kind,
                               std::function<void()> skip, bool needsController)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        Impl::Job job{receiver,
                      std::move(run),
                      std::move(deliver),
                      std::move(skip),
                      std::make_shared<std::atomic<bool>>(false),
                      std::make_shared<std::atomic<bool>>(false),
                      kind == JobKind::Write,
                      needsController};
        // Once the program ends, only what its end drains is still wanted.
        if (impl_->stopping) {
            Impl::drop(job);
            return;
        }
        impl_->queue.push_back(std::move(job));
    }
    impl_->wake.notify_all();
}

ControllerThread::Sequence ControllerThread::beginSequence()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ++impl_->sequences;
    return Sequence(this);
}

void ControllerThread::Sequence::end()
{
    if (ControllerThread *thread = std::exchange(thread_, nullptr))
        thread->endSequence();
}

void ControllerThread::endSequence()
{
    // In the queue, so the jobs posted before the end still run under the
    // sequence; it runs whatever becomes of its owner.
    Impl *impl = impl_.get();
    auto ended = [impl] {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->sequences = std::max(0, impl->sequences - 1);
    };
    enqueue(nullptr, ended, {}, JobKind::Write, ended, false);
}

bool ControllerThread::waitingForOtherProgram() const { return impl_->waitingForOther; }

std::string ControllerThread::lockProblem() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->lockProblem;
}

void ControllerThread::post(QObject *receiver, std::function<void()> work)
{
    enqueue(receiver, std::move(work), {});
}

void ControllerThread::postWrite(std::function<void()> work)
{
    enqueue(nullptr, std::move(work), {}, JobKind::Write);
}

void ControllerThread::cancel(QObject *receiver)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto it = impl_->queue.begin(); it != impl_->queue.end();) {
        if (it->receiver == receiver && it->write) {
            // The write stays queued; only its answer has nobody to go to.
            *it->dropped = true;
            it->receiver = nullptr;
            ++it;
        } else if (it->receiver == receiver) {
            Impl::drop(*it);
            it = impl_->queue.erase(it);
        } else {
            ++it;
        }
    }
    // A read still waiting for another program gives up its wait.
    if (impl_->running && impl_->runningReceiver == receiver)
        *impl_->runningDropped = true;
    // Results that have finished and wait to be handed over.
    for (Impl::Delivery &delivery : impl_->outbox) {
        if (delivery.receiver == receiver)
            *delivery.dropped = true;
    }
}

int ControllerThread::pending(QObject *receiver) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int count = impl_->running && impl_->runningReceiver == receiver ? 1 : 0;
    for (const Impl::Job &job : impl_->queue)
        count += job.receiver == receiver ? 1 : 0;
    return count;
}

bool ControllerThread::runAndWait(QObject *owner, const std::function<void()> &work)
{
    if (isCurrentThread()) {
        work();
        return true;
    }
    std::promise<bool> done;
    enqueue(
        owner,
        [&work, &done] {
            work();
            done.set_value(true);
        },
        {}, JobKind::Read, [&done] { done.set_value(false); });
    return done.get_future().get();
}

int ControllerThread::finish(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(impl_->mutex);
    for (auto it = impl_->queue.begin(); it != impl_->queue.end();) {
        if (!it->write) {
            Impl::drop(*it);
            it = impl_->queue.erase(it);
        } else {
            ++it;
        }
    }
    // Nobody is left to end a sequence: the writes drain as single jobs.
    impl_->sequences = 0;
    while (!impl_->queue.empty() || impl_->running) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        impl_->wake.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(5));
    }
    int notSent = 0;
    for (Impl::Job &job : impl_->queue) {
        notSent += job.needsController ? 1 : 0;
        Impl::drop(job);
    }
    impl_->queue.clear();
    if (impl_->running && !impl_->sending)
        ++notSent;
    // A job still waiting for another program gives up; then the thread is
    // as it was (a test goes on with it).
    impl_->stopping = true;
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (impl_->running && !impl_->sending && std::chrono::steady_clock::now() < settle)
        impl_->wake.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(5));
    impl_->stopping = false;
    lock.unlock();
    if (notSent > 0)
        diag("controller: %d command%s not sent; the controller was not free before the "
             "program ended\n",
             notSent, notSent == 1 ? " was" : "s were");
    return notSent;
}

bool ControllerThread::waitIdle(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(impl_->mutex);
            // Short waits on the system clock: race detectors follow the
            // mutex through pthread_cond_timedwait, not through the
            // steady-clock wait. The deadline itself stays on the steady clock.
            impl_->wake.wait_until(lock,
                                   std::chrono::system_clock::now() + std::chrono::milliseconds(2),
                                   [this] { return impl_->queue.empty() && !impl_->running; });
        }
        QCoreApplication::sendPostedEvents(impl_->mailbox);
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->queue.empty() && !impl_->running && impl_->undelivered == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

bool ControllerThread::isCurrentThread() const { return std::this_thread::get_id() == impl_->id; }
