#include "link/ControllerThread.h"

#include "link/ControllerLink.h"
#include "link/ControllerLock.h"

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
        std::shared_ptr<std::atomic<bool>> dropped;
        // Set once `run` has returned. The delivery reads it first: Qt's
        // event queue orders the two threads as well, but through locks
        // that race detectors cannot see.
        std::shared_ptr<std::atomic<bool>> finished;
        bool write = false;
    };

    // A finished job's result on its way to the GUI thread.
    struct Delivery {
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
    QObject *runningReceiver = nullptr;
    std::shared_ptr<std::atomic<bool>> runningDropped;
    std::atomic<int> undelivered{0};
    std::thread::id id;
    // Results are handed to the GUI thread through this object's event
    // queue.
    QObject *mailbox = nullptr;

    void loop()
    {
        ControllerLink::instance().bindToCurrentThread();
        // The command-line program may be talking to the same controller:
        // each job waits for its command to end, and it for the job.
        ControllerLock processLock;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return !queue.empty(); });
                job = std::move(queue.front());
                queue.pop_front();
                running = true;
                runningReceiver = job.receiver;
                runningDropped = job.dropped;
            }
            processLock.take();
            job.run();
            processLock.release();
            job.finished->store(true, std::memory_order_release);
            if (job.deliver) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    outbox.push_back({std::move(job.deliver), job.dropped, job.finished});
                    ++undelivered;
                }
                QCoreApplication::postEvent(mailbox, new QEvent(QEvent::User));
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                running = false;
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
                               std::function<void()> deliver, JobKind kind)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->queue.push_back({receiver, std::move(run), std::move(deliver),
                                std::make_shared<std::atomic<bool>>(false),
                                std::make_shared<std::atomic<bool>>(false),
                                kind == JobKind::Write});
    }
    impl_->wake.notify_all();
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
    std::deque<Impl::Job> dropped;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto it = impl_->queue.begin(); it != impl_->queue.end();) {
            if (it->receiver == receiver && it->write) {
                // The write stays queued; only its answer has nobody to go to.
                *it->dropped = true;
                it->receiver = nullptr;
                ++it;
            } else if (it->receiver == receiver) {
                dropped.push_back(std::move(*it));
                it = impl_->queue.erase(it);
            } else {
                ++it;
            }
        }
        if (impl_->running && impl_->runningReceiver == receiver)
            *impl_->runningDropped = true;
    }
    // A job whose result was already on its way is dropped at delivery.
    for (Impl::Job &job : dropped)
        *job.dropped = true;
}

int ControllerThread::pending(QObject *receiver) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int count = impl_->running && impl_->runningReceiver == receiver ? 1 : 0;
    for (const Impl::Job &job : impl_->queue)
        count += job.receiver == receiver ? 1 : 0;
    return count;
}

void ControllerThread::runAndWait(const std::function<void()> &work)
{
    if (isCurrentThread()) {
        work();
        return;
    }
    std::promise<void> done;
    enqueue(nullptr, [&work, &done] {
        work();
        done.set_value();
    }, {});
    done.get_future().wait();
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
