// The controller thread's contract with the windows that post to it: what
// cancel and a receiver's end mean for a result, which jobs survive the
// program's end, and how the thread shares the controller with other
// programs through the lock between them.
#include "link/ControllerLink.h"
#include "sharing/ControllerLock.h"
#include "transport/ControllerLockName.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestIsolation.h"
#include "tests/support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ControllerThread &controller() { return ControllerThread::instance(); }

// Holds the controller thread inside a job until opened.
class Gate {
public:
    void wait() const { opened_.wait(); }
    void open() { promise_.set_value(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_ = promise_.get_future().share();
};

void waitUntil(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never happened";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The program's end, on a thread of its own: an end that hangs ends this
// test program with a failure instead of holding it until ctest gives up.
int finishWithin(std::chrono::seconds limit, int timeoutMs = ControllerThread::kFinishMs)
{
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> ended = result->get_future();
    std::thread([result, timeoutMs] { result->set_value(controller().finish(timeoutMs)); }).detach();
    if (ended.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: the controller thread's end did not return within %lld s\n",
                     static_cast<long long>(limit.count()));
        std::_Exit(EXIT_FAILURE);
    }
    return ended.get();
}

int linesSaying(const std::string &text)
{
    int count = 0;
    for (const std::string &line : capturedDiagLines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// A write as the window's touch switch sends it.
void switchTouchOff()
{
    ControllerState::instance().usbEnabled = 0;
    SetTouchEnable();
}

// ---- cancel: nothing is delivered once it was called -------------------------

enum class CancelAt { NotCancelled, BeforeStart, WhileRunning, FinishedNotDelivered, ReceiverGone };

struct CancelCase {
    const char *name;
    CancelAt at;
    bool write;
    bool runs;
    bool delivered;
};

class CancelContract : public ::testing::TestWithParam<CancelCase> {
protected:
    void SetUp() override { resetWorld(); }
};

TEST_P(CancelContract, DecidesWhatRunsAndWhatIsDelivered)
{
    const CancelCase &c = GetParam();
    auto receiver = std::make_unique<QObject>();
    QObject *target = receiver.get();
    QObject other;
    Gate before, inside;
    std::atomic<bool> started{false}, ran{false};
    bool delivered = false;

    // Something in front of the job, so it can be cancelled before it starts.
    controller().post(&other, [&before] { before.wait(); });
    auto work = [&] {
        started = true;
        if (c.at == CancelAt::WhileRunning)
            inside.wait();
        ran = true;
        return 7;
    };
    auto deliver = [&delivered](int value) { delivered = value == 7; };
    if (c.write)
        controller().postWrite(target, work, deliver);
    else
        controller().post(target, work, deliver);

    auto cancelNow = [&] {
        if (c.at == CancelAt::ReceiverGone)
            receiver.reset();
        else if (c.at != CancelAt::NotCancelled)
            controller().cancel(target);
    };
    switch (c.at) {
    case CancelAt::NotCancelled:
    case CancelAt::BeforeStart:
        cancelNow();
        before.open();
        break;
    case CancelAt::WhileRunning:
        before.open();
        waitUntil([&] { return started.load(); });
        cancelNow();
        inside.open();
        break;
    case CancelAt::FinishedNotDelivered:
    case CancelAt::ReceiverGone:
        before.open();
        // Run and handed to the outbox; no event was processed here, so the
        // result still waits there.
        waitUntil([&] { return ran.load() && controller().pending(target) == 0; });
        cancelNow();
        break;
    }
    ASSERT_TRUE(controller().waitIdle());
    EXPECT_EQ(ran.load(), c.runs);
    EXPECT_EQ(delivered, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    ControllerThread, CancelContract,
    ::testing::Values(
        CancelCase{"ReadNotCancelled", CancelAt::NotCancelled, false, true, true},
        CancelCase{"ReadCancelledBeforeStart", CancelAt::BeforeStart, false, false, false},
        CancelCase{"ReadCancelledWhileRunning", CancelAt::WhileRunning, false, true, false},
        CancelCase{"ReadCancelledWhenFinishedNotDelivered", CancelAt::FinishedNotDelivered, false,
                   true, false},
        CancelCase{"ReadsReceiverDestroyedWhenFinished", CancelAt::ReceiverGone, false, true, false},
        CancelCase{"WriteCancelledBeforeStart", CancelAt::BeforeStart, true, true, false},
        CancelCase{"WriteCancelledWhileRunning", CancelAt::WhileRunning, true, true, false},
        CancelCase{"WriteCancelledWhenFinishedNotDelivered", CancelAt::FinishedNotDelivered,
                   true, true, false},
        CancelCase{"WritesReceiverDestroyedBeforeStart", CancelAt::ReceiverGone, true, true,
                   false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the program's end: writes drained, reads dropped ------------------------

TEST(ControllerThreadFinish, SendsTheWritesAndDropsTheReads)
{
    resetWorld();
    QObject window;
    Gate busy;
    std::atomic<bool> readRan{false}, writeRan{false};
    controller().post(&window, [&busy] { busy.wait(); });
    controller().post(&window, [&readRan] { readRan = true; });
    controller().postWrite([&writeRan] { writeRan = true; });
    // The thread goes on only once the end has begun (it drops the queued
    // reads at once); the end waits for the write.
    std::thread opener([&busy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        busy.open();
    });
    EXPECT_EQ(controller().finish(), 0);
    opener.join();
    // Returned only once the write was sent, without an event processed.
    EXPECT_TRUE(writeRan);
    EXPECT_FALSE(readRan);
    ASSERT_TRUE(controller().waitIdle());
    EXPECT_FALSE(readRan);
}

TEST(ControllerThreadFinish, AWriteBeingSentIsFinishedWhateverTheTimeLeft)
{
    resetWorld();
    controller().runAndWait([] { ReadStatus(); });
    // A slow transfer: the write is still on its way when the end's time is
    // up.
    simController().updateConfig([](SimConfig &config) { config.latencyUs = 300000; });
    std::atomic<bool> sending{false};
    controller().postWrite([&sending] {
        sending = true;
        switchTouchOff();
    });
    waitUntil([&sending] { return sending.load(); });
    EXPECT_EQ(finishWithin(std::chrono::seconds(8), 50), 0);
    EXPECT_EQ(simController().settings().touchEnable, 0)
        << "the program's end came before its write reached the controller";
}

// ---- the lock between programs ----------------------------------------------

// A simulated controller of this test program's own: its lock is shared with
// no other test running beside this one.
std::string ownControllerId() { return testControllerId(); }

class ControllerThreadLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimConfig config;
        config.id = ownControllerId();
        resetWorld(config);
        ControllerLock::setControllerPrivate(false);
    }
    void TearDown() override
    {
        ControllerLock::setControllerPrivate(true);
        ASSERT_TRUE(controller().waitIdle());
        // The thread has let go and keeps no file open between its jobs.
        std::remove(lockPath().c_str());
        std::remove(ControllerLock::turnstilePath(lockPath()).c_str());
    }
    static std::string lockPath() { return systemLockFile("sim-" + ownControllerId()); }
};

TEST_F(ControllerThreadLock, TheLockIsTheControllersWhateverTheEnvironment)
{
    // sudo, cron, ssh, another user's session, root: each has another
    // environment, and all of them meet at one lock per controller.
    struct Environment {
        const char *name;
        const char *runtimeDir; // nullptr: unset
        const char *home;
        const char *user;
    };
    const Environment environments[] = {
        {"desktop session", "/run/user/1000", "/home/someone", "someone"},
        {"cron or a service", nullptr, "/home/someone", "someone"},
        {"another user's session", "/run/user/1234", "/home/other", "other"},
        {"sudo or a root login", nullptr, "/root", "root"},
    };
    for (const Environment &e : environments) {
        if (e.runtimeDir)
            ::setenv("XDG_RUNTIME_DIR", e.runtimeDir, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("HOME", e.home, 1);
        ::setenv("USER", e.user, 1);
        std::string path;
        controller().runAndWait([&path] { path = ControllerLink::instance().lockPath(); });
        EXPECT_EQ(path, lockPath()) << e.name;
    }
}

TEST_F(ControllerThreadLock, AJobWaitsForTheOtherProgramAndTheWindowIsToldSo)
{
    ControllerLock otherProgram(lockPath());
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    std::atomic<bool> ran{false};
    controller().post(nullptr, [&ran] { ran = true; });
    waitUntil([] { return controller().waitingForOtherProgram(); });
    EXPECT_FALSE(ran) << "the job ran while the other program held the controller";

    otherProgram.release();
    ASSERT_TRUE(controller().waitIdle());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(controller().waitingForOtherProgram());
    // Between its jobs the thread holds nothing: the other program gets in.
    EXPECT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
}

TEST_F(ControllerThreadLock, WaitsEndWithoutTheHolderLettingGo)
{
    ControllerLock otherProgram(lockPath());
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);

    // A view's read: closing the view ends its wait.
    QObject view;
    std::atomic<bool> readRan{false};
    controller().post(&view, [&readRan] { readRan = true; });
    waitUntil([] { return controller().waitingForOtherProgram(); });
    controller().cancel(&view);
    ASSERT_TRUE(controller().waitIdle(10000)) << "the cancelled read kept waiting";
    EXPECT_FALSE(readRan);

    // A firmware update's worker: closing the window drops the update that
    // has not started.
    QObject updateWorker;
    std::atomic<bool> updateRan{false};
    auto worker = std::async(std::launch::async, [&] {
        return controller().runAndWait(&updateWorker, [&updateRan] { updateRan = true; });
    });
    waitUntil([] { return controller().waitingForOtherProgram(); });
    controller().cancel(&updateWorker);
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(worker.get());
    EXPECT_FALSE(updateRan);

    // The program's end: a write that never gets the controller is counted,
    // and the end does not wait longer than it was given.
    std::atomic<bool> writeRan{false};
    controller().postWrite([&writeRan] { writeRan = true; });
    EXPECT_EQ(controller().finish(300), 1);
    EXPECT_FALSE(writeRan);
    bool told = false;
    for (const std::string &line : capturedDiagLines())
        told = told || line.find("1 command was not sent") != std::string::npos;
    EXPECT_TRUE(told) << "no diagnostic line for the command not sent";
}

TEST_F(ControllerThreadLock, ASequenceKeepsTheControllerUntilItsEnd)
{
    ControllerLock otherProgram(lockPath());
    ControllerThread::Sequence sequence = controller().beginSequence();
    controller().post(nullptr, [] { ReadStatus(); });
    ASSERT_TRUE(controller().waitIdle());
    EXPECT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Busy)
        << "another program came between two steps of a sequence";

    // The end comes after the jobs posted before it.
    std::atomic<bool> lastStepRan{false};
    controller().post(nullptr, [&lastStepRan] { lastStepRan = ReadStatus() > 0; });
    sequence.end();
    ASSERT_TRUE(controller().waitIdle());
    EXPECT_TRUE(lastStepRan);
    EXPECT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    otherProgram.release();

    // A sequence whose owner goes without ending it ends with it.
    {
        ControllerThread::Sequence forgotten = controller().beginSequence();
        controller().post(nullptr, [] { ReadStatus(); });
    }
    ASSERT_TRUE(controller().waitIdle());
    EXPECT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
}

TEST_F(ControllerThreadLock, AWaitingProgramGetsInBetweenAStreamsJobs)
{
    // A view streaming frames at a real controller's speed, job after job.
    SimConfig config;
    config.id = ownControllerId();
    config.product = SimProduct::KVB;
    config.latencyUs = 2500;
    resetWorld(config);
    std::atomic<bool> streaming{true};
    std::atomic<int> frames{0};
    std::function<void()> frame = [&] {
        if (ControllerState::instance().txChannels == 0)
            ReadStatus();
        ReadFrame(kFrameRaw);
        ++frames;
        if (streaming)
            controller().post(nullptr, frame);
    };
    controller().post(nullptr, frame);
    waitUntil([&] { return frames.load() > 0; });

    ControllerLock otherProgram(lockPath());
    // Bounded only so that a broken turnstile fails instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_EQ(otherProgram.take([&] { return std::chrono::steady_clock::now() > giveUp; }),
              ControllerLock::Outcome::Taken);
    // While it holds the controller, the stream waits for it.
    waitUntil([] { return controller().waitingForOtherProgram(); });
    const int framesWhileHeld = frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(frames.load(), framesWhileHeld);
    otherProgram.release();
    waitUntil([&] { return frames.load() > framesWhileHeld; });
    streaming = false;
    ASSERT_TRUE(controller().waitIdle());
}

// ---- the program's end while another program holds the controller --------

TEST_F(ControllerThreadLock, TheEndReturnsInTimeWhileAnotherProgramHoldsTheController)
{
    // A broken-line test asked while another program holds the controller,
    // then the window closed: the test's frame, the write that switches the
    // test drive back and the sequence's end are all still queued.
    ControllerLock otherProgram(lockPath());
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    std::atomic<bool> readRan{false}, writeRan{false};
    {
        ControllerThread::Sequence brokenLineTest = controller().beginSequence();
        controller().post(nullptr, [&readRan] { readRan = true; });
        controller().postWrite([&writeRan] { writeRan = true; });
    }
    waitUntil([] { return controller().waitingForOtherProgram(); });

    // The whole budget, as the program's end has it.
    EXPECT_EQ(finishWithin(std::chrono::seconds(8)), 1)
        << "only the write counts: a read and a sequence's end are no commands not sent";
    EXPECT_FALSE(readRan);
    EXPECT_FALSE(writeRan);
    EXPECT_EQ(linesSaying("1 command was not sent"), 1);
    EXPECT_FALSE(controller().waitingForOtherProgram());

    otherProgram.release();
    ControllerLock afterwards(lockPath());
    EXPECT_EQ(afterwards.tryTake(), ControllerLock::Outcome::Taken);
}

TEST_F(ControllerThreadLock, TheEndClosesASequenceLeftOpenAndLetsTheControllerGo)
{
    ControllerLock otherProgram(lockPath());
    ControllerThread::Sequence calibration = controller().beginSequence();
    controller().post(nullptr, [] { ReadStatus(); });
    ASSERT_TRUE(controller().waitIdle());
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Busy);

    EXPECT_EQ(finishWithin(std::chrono::seconds(8)), 0);
    EXPECT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken)
        << "the ended program would keep the controller from every other";
    otherProgram.release();
    // Whatever still runs after the end does not find the sequence open.
    controller().post(nullptr, [] { ReadStatus(); });
    ASSERT_TRUE(controller().waitIdle());
    EXPECT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    otherProgram.release();
    calibration.end();
}

TEST_F(ControllerThreadLock, ReadsWaitingAtTheEndAreDroppedBeforeTheWrites)
{
    ControllerLock otherProgram(lockPath());
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    QObject view;
    std::atomic<bool> readRan{false};
    controller().post(&view, [&readRan] { readRan = true; });
    controller().postWrite(switchTouchOff);
    waitUntil([] { return controller().waitingForOtherProgram(); });

    std::thread lettingGo([&otherProgram] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        otherProgram.release();
    });
    EXPECT_EQ(finishWithin(std::chrono::seconds(8)), 0);
    lettingGo.join();
    EXPECT_FALSE(readRan) << "a read nobody would see ran at the end, in the writes' time";
    EXPECT_EQ(simController().settings().touchEnable, 0);
}

TEST_F(ControllerThreadLock, AWriteCancelledWhileWaitingForTheControllerStillRuns)
{
    ControllerLock otherProgram(lockPath());
    ASSERT_EQ(otherProgram.tryTake(), ControllerLock::Outcome::Taken);
    auto dialog = std::make_unique<QObject>();
    bool delivered = false;
    controller().postWrite(dialog.get(), [] { switchTouchOff(); return 0; },
                           [&delivered](int) { delivered = true; });
    waitUntil([] { return controller().waitingForOtherProgram(); });
    // The dialog closes while its write waits: the write is the program's.
    controller().cancel(dialog.get());
    dialog.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    otherProgram.release();
    ASSERT_TRUE(controller().waitIdle());
    EXPECT_EQ(simController().settings().touchEnable, 0) << "the write was dropped like a read";
    EXPECT_FALSE(delivered);
}

// ---- what is found at the lock's path -----------------------------------------

TEST_F(ControllerThreadLock, AFifoAtTheLockPathNeitherBlocksNorStandsInForTheLock)
{
    // Another user can make one in the shared lock folder before any program
    // has made the lock file.
    std::remove(lockPath().c_str());
    ASSERT_EQ(::mkfifo(lockPath().c_str(), 0644), 0);
    std::atomic<bool> ran{false};
    controller().post(nullptr, [&ran] { ran = ReadStatus() > 0; });
    const bool idle = controller().waitIdle(10000);
    if (!idle) {
        // A writer ends the open that waits for one, so the tests after this
        // one still have a thread.
        const int writer = ::open(lockPath().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(idle) << "the job waited in the open of the lock";
    EXPECT_TRUE(ran) << "commands go on without the lock";
    EXPECT_EQ(controller().lockProblem(), lockPath() + ": not a lock file");
    EXPECT_EQ(linesSaying("controller lock " + lockPath() + ": not a lock file; going on without it"),
              1);
}

// Out of descriptors, the lock cannot be opened for a while: that is no lock
// to go on without. The job waits, the window hears why, and it runs under
// the lock once descriptors are free again.
TEST_F(ControllerThreadLock, ALockWithoutDescriptorsIsWaitedForNotSkipped)
{
    controller().runAndWait([] { ReadStatus(); });
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> spent;
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;)
        spent.push_back(fd);
    const int exhausted = errno;
    auto giveBack = [&] {
        for (int fd : spent)
            ::close(fd);
        spent.clear();
        ::setrlimit(RLIMIT_NOFILE, &before);
    };
    ASSERT_EQ(exhausted, EMFILE);

    std::atomic<bool> ran{false};
    controller().postWrite([&ran] { ran = true; });
    waitUntil([] { return controller().waitingForOtherProgram(); });
    const bool ranMeanwhile = ran;
    const std::string why = controller().lockWaitProblem();
    const std::string skipped = controller().lockProblem();
    giveBack();
    EXPECT_FALSE(ranMeanwhile) << "the job talked to the controller without the lock";
    EXPECT_NE(why.find(std::strerror(EMFILE)), std::string::npos) << why;
    EXPECT_TRUE(skipped.empty()) << skipped;

    ASSERT_TRUE(controller().waitIdle());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(controller().lockWaitProblem().empty());
    EXPECT_TRUE(controller().lockProblem().empty());
    EXPECT_EQ(linesSaying("going on without it"), 0);
}

// A program the window starts (a browser for a link, a helper) must not
// inherit the lock and keep the controller after the window let it go.
TEST_F(ControllerThreadLock, TheHeldLockIsNotInheritedByChildren)
{
    ControllerThread::Sequence sequence = controller().beginSequence();
    controller().runAndWait([] { ReadStatus(); });
    int lockFd = -1;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == lockPath())
            lockFd = std::stoi(entry.path().filename().string());
    }
    ASSERT_GE(lockFd, 0) << "the sequence holds no lock file open";
    const int flags = ::fcntl(lockFd, F_GETFD);
    sequence.end();
    EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0) << "the lock is passed on to children";
}

} // namespace
