#include "sharing/ControllerThread.h"

#include "link/ControllerLink.h"
#include "sharing/ControllerLock.h"
#include "sharing/ControllerThreadImpl.h"
#include "transport/Diagnostics.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <future>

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

void ControllerThread::Impl::drop(Job &job, Skipped &skipped)
{
    *job.dropped = true;
    if (job.write && job.needsController)
        ++writesNotSent;
    if (job.skip)
        skipped.push_back(std::move(job.skip));
}

void ControllerThread::Impl::runSkips(Skipped &skipped)
{
    for (std::function<void()> &skip : skipped)
        skip();
    skipped.clear();
}

// Takes the lock between programs for the controller the job is about to
// talk to. False when the wait was ended: the program's end ran out of
// time, or a read's receiver cancelled it. A write waits on whatever
// becomes of its window: it belongs to the program.
bool ControllerThread::Impl::takeController(ControllerLock &processLock, const Job &job)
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
        [this, &processLock] {
            // A lock the system has no descriptor for just now is waited
            // for like a busy one: the commands never go without it.
            const std::string lacking = processLock.problem();
            std::lock_guard<std::mutex> lock(mutex);
            if (!lacking.empty() && lacking != waitProblem)
                diag("controller lock %s; waiting until it can be opened\n", lacking.c_str());
            waitProblem = lacking;
            waitingForOther = true;
        });
    waitingForOther = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        waitProblem.clear();
    }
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

void ControllerThread::Impl::loop()
{
    ControllerLink::instance().bindToCurrentThread();
    ControllerLock processLock;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return !queue.empty() || (holdsController && !keepsController()); });
            if (queue.empty()) {
                // A sequence was closed with no job after it (the program's
                // end): the controller is let go now, not at the next job.
                processLock.release();
                holdsController = false;
                lock.unlock();
                wake.notify_all();
                continue;
            }
            job = std::move(queue.front());
            queue.pop_front();
            running = true;
            sending = false;
            runningWrite = job.write;
            runningReceiver = job.receiver;
            runningDropped = job.dropped;
        }
        bool mayRun = takeController(processLock, job);
        Skipped skipped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Nothing is sent yet: a read nobody waits for any more, or any
            // job once the end's time is up, still drops here.
            if (mayRun && (stopping || (!job.write && job.dropped->load())))
                mayRun = false;
            if (mayRun)
                sending = true;
            else
                drop(job, skipped);
        }
        runSkips(skipped);
        if (mayRun) {
            job.run();
            job.finished->store(true, std::memory_order_release);
        }
        bool keep = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            keep = keepsController();
        }
        // Between sequences and single jobs the controller is free for a
        // program that waits for it.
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
            runningWrite = false;
            runningReceiver = nullptr;
            runningDropped.reset();
            holdsController = processLock.held();
        }
        wake.notify_all();
    }
}

// On the GUI thread. A result may post the next job, so none runs with the
// lock held.
void ControllerThread::Impl::deliverResults()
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
    Impl::Skipped skipped;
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
        // Once the program ends, only the writes its end drains are still
        // wanted, and once its time is up nothing is.
        if (impl_->stopping || (impl_->finishing && !job.write))
            impl_->drop(job, skipped);
        else
            impl_->queue.push_back(std::move(job));
    }
    Impl::runSkips(skipped);
    impl_->wake.notify_all();
}

bool ControllerThread::waitingForOtherProgram() const { return impl_->waitingForOther; }

std::string ControllerThread::lockProblem() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->lockProblem;
}

std::string ControllerThread::lockWaitProblem() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->waitProblem;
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
    Impl::Skipped skipped;
    std::unique_lock<std::mutex> lock(impl_->mutex);
    for (auto it = impl_->queue.begin(); it != impl_->queue.end();) {
        if (it->receiver == receiver && it->write) {
            // The write stays queued; only its answer has nobody to go to.
            *it->dropped = true;
            it->receiver = nullptr;
            ++it;
        } else if (it->receiver == receiver) {
            impl_->drop(*it, skipped);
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
    lock.unlock();
    Impl::runSkips(skipped);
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
