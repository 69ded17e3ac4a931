/*
 * Drives the fault injection of SimController and checks both what the host sees and the
 * simulator's state afterwards. The faults covered are a failing n-th transfer, a short
 * get-feature reply, unplug and replug on demand or on the virtual clock, a refused read-write
 * open, a reply-rewriting callback, and access from several threads. Each fault is set in
 * SimConfig or through a setter before the host acts. The timed cases switch to the virtual clock,
 * so every delay is reached exactly by advanceClock.
 */
#include "tests/sim/SimHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace {

// ---- the n-th transfer -----------------------------------------------------

class FailNthTransfer : public ::testing::TestWithParam<int> {};

// failTransfer counts set and get transfers together from 1. The six calls alternate send and
// fetch, so exactly call n fails; 7 lies past the last call, so nothing fails.
TEST_P(FailNthTransfer, OnlyThatCallFailsSetsAndGetsCountedTogether)
{
    const int n = GetParam();
    SimConfig config;
    config.failTransfer = n;
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());

    SimReport reply{};
    // Elements of a braced initializer are evaluated left to right, so position i really is
    // transfer i + 1.
    const bool results[] = {host.send(0x04, {77}), host.fetch(reply), host.send(0x57), host.fetch(reply),
                            host.send(0x50), host.fetch(reply)};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(results[i], i + 1 != n) << "call " << i + 1;
    // A lost request never reached the device.
    EXPECT_EQ(sim.settings().threshold, n == 1 ? 30 : 77);
    // The last reply, if it came, is a status block.
    if (n != 6) {
        // tx 24 marks a status block from the default configuration; when call 6 fails, reply
        // holds no status to check.
        EXPECT_EQ(decodeStatus(reply).tx, 24);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailNthTransfer, ::testing::Values(1, 2, 3, 6, 7));

// ---- short replies -----------------------------------------------------------

TEST(SimShortReply, TheNthGetFeatureFillsOnlyTheFrontOfTheBuffer)
{
    SimConfig config;
    config.shortReplyAt = 2;
    config.shortReplyBytes = 5;
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.send(0x57));

    // The identification reply: its length byte, then the ID's digits.
    const auto fetchOver = [&](SimReport &buffer) {
        buffer.fill(0xEE);
        buffer[0] = 3;
        return sim.getFeature(host.handle(), buffer.data(), buffer.size());
    };
    SimReport whole{};
    ASSERT_EQ(fetchOver(whole), 64u);
    SimReport cut{};
    ASSERT_EQ(fetchOver(cut), 5u);
    EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + 5, whole.begin()));
    EXPECT_TRUE(std::all_of(cut.begin() + 5, cut.end(), [](std::uint8_t b) { return b == 0xEE; }))
        << "the rest of the buffer is what the host left in it";
    SimReport after{};
    EXPECT_EQ(fetchOver(after), 64u);
    EXPECT_EQ(after, whole);
}

// ---- the cable -------------------------------------------------------------

TEST(SimPlug, UnplugKillsHandlesReplugGivesNewPaths)
{
    SimController sim;
    std::vector<HidInterfaceInfo> before;
    ASSERT_TRUE(sim.listInterfaces(before));
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    const HidHandle query = sim.openForQuery(before[0].path);

    sim.unplug();
    EXPECT_FALSE(sim.present());
    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(sim.listInterfaces(list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(host.send(0x50));
    std::uint16_t vid = 0, pid = 0;
    EXPECT_FALSE(sim.readAttributes(query, vid, pid));
    EXPECT_EQ(sim.openReadWrite(before[1].path), kInvalidHid);

    sim.replug();
    ASSERT_TRUE(sim.listInterfaces(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[1].path, before[1].path);
    EXPECT_FALSE(host.send(0x50));  // the old handle stays dead
    EXPECT_EQ(sim.openReadWrite(before[1].path), kInvalidHid);
    SimHost fresh(sim);
    ASSERT_TRUE(fresh.open());
    EXPECT_EQ(decodeStatus(fresh.query(0x50)).tx, 24);
}

// The written threshold survives the power cycle, while test mode returns to 0.
TEST(SimPlug, SettingsSurviveAPowerCycleTestModeDoesNot)
{
    SimController sim;
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.send(0x04, {99}));
    ASSERT_TRUE(host.send(0x3F, {1}));
    sim.unplug();
    sim.replug();
    EXPECT_EQ(sim.settings().threshold, 99);
    EXPECT_EQ(sim.settings().testMode, 0);
}

// Both delays run from the start of the clock, not from each other. The device appears at 199 + 1
// = 200 ms, still answers at 200 + 299 = 499 ms, and is gone at 500 ms.
TEST(SimPlug, StartUnpluggedThenTimedReplugAndUnplug)
{
    SimConfig config;
    config.startUnplugged = true;
    config.replugAfterMs = 200;
    config.unplugAfterMs = 500;
    SimController sim(config);
    sim.useVirtualClock(true);

    SimHost early(sim);
    EXPECT_FALSE(early.open());
    sim.advanceClock(199);
    EXPECT_FALSE(sim.present());
    sim.advanceClock(1);
    EXPECT_TRUE(sim.present());
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    sim.advanceClock(299);
    EXPECT_TRUE(host.send(0x50));
    sim.advanceClock(1);
    EXPECT_FALSE(host.send(0x50));
    EXPECT_FALSE(sim.present());
}

// The unplug comes at 100 ms and the replug at 100 + 200 = 300 ms, again both from the start, and
// the handle opened before the unplug stays dead.
TEST(SimPlug, TimedUnplugThenReplug)
{
    SimConfig config;
    config.unplugAfterMs = 100;
    config.replugAfterMs = 300;
    SimController sim(config);
    sim.useVirtualClock(true);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    sim.advanceClock(100);
    EXPECT_FALSE(sim.present());
    sim.advanceClock(200);
    EXPECT_TRUE(sim.present());
    EXPECT_FALSE(host.send(0x50));
}

// ---- opening ---------------------------------------------------------------

TEST(SimOpen, ReadWriteOpenRefusedWithTheSystemsErrorNumber)
{
    // While the failure is set, openReadWrite returns kInvalidHid and lastError reports the given
    // number, but openForQuery still succeeds. Clearing it restores normal opens.
    SimController sim;
    sim.setOpenReadWriteFails(true, 32);
    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(sim.listInterfaces(list));
    EXPECT_EQ(sim.openReadWrite(list[1].path), kInvalidHid);
    EXPECT_EQ(sim.lastError(), 32);
    // Queries still work: the enumeration reaches the reopen.
    const HidHandle q = sim.openForQuery(list[1].path);
    EXPECT_NE(q, kInvalidHid);
    sim.close(q);

    sim.setOpenReadWriteFails(false);
    const HidHandle h = sim.openReadWrite(list[1].path);
    EXPECT_NE(h, kInvalidHid);
    sim.close(h);
    EXPECT_EQ(sim.openHandleCount(), 0);
}

// ---- hostile replies -------------------------------------------------------

TEST(SimReplyOverride, SeesCommandAndFetchIndexAndReplacesTheReply)
{
    // The callback sees the command byte, the zero-based fetch index within that request and the
    // reply, which it may change. It runs once per fetch, in order, as the list of seen calls
    // shows.
    SimConfig config;
    std::vector<std::pair<int, int>> seen;
    config.replyOverride = [&seen](std::uint8_t command, int fetchIndex, SimReport &reply) {
        seen.emplace_back(command, fetchIndex);
        if (command == 0x51)
            reply[0] = 200;  // more touches than a reply can hold
        if (command == 'S')
            reply[63] = static_cast<std::uint8_t>(fetchIndex);
    };
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    EXPECT_EQ(host.query(0x51)[0], 200);
    // The stream concatenates 64-byte reports, so byte 63 of report k sits at 64k + 63: 63, 127
    // and 191.
    const std::vector<std::uint8_t> frame = host.stream('S', 3);
    EXPECT_EQ(frame[63], 0);
    EXPECT_EQ(frame[127], 1);
    EXPECT_EQ(frame[191], 2);
    // Untouched bytes are still the device's own.
    EXPECT_EQ(frame[0], 0x33);  // level 40
    const std::vector<std::pair<int, int>> want{{0x51, 0}, {'S', 0}, {'S', 1}, {'S', 2}};
    EXPECT_EQ(seen, want);
}

// ---- clock -----------------------------------------------------------------

TEST(SimClock, VirtualClockMovesOnlyWhenAdvancedRealClockCanBeAdvanced)
{
    // The virtual clock moves only through advanceClock. On the real clock advanceClock still adds
    // its amount, so nowMs is at least start + 1234 + 10000.
    SimController sim;
    sim.useVirtualClock(true);
    const std::int64_t start = sim.nowMs();
    EXPECT_EQ(sim.nowMs(), start);
    sim.advanceClock(1234);
    EXPECT_EQ(sim.nowMs(), start + 1234);

    sim.useVirtualClock(false);
    EXPECT_GE(sim.nowMs(), start + 1234);
    sim.advanceClock(10000);
    EXPECT_GE(sim.nowMs(), start + 11234);

    // A reset restarts the virtual clock at zero and keeps its kind.
    sim.useVirtualClock(true);
    sim.reset(SimConfig{});
    EXPECT_EQ(sim.nowMs(), 0);
}

// ---- threads ---------------------------------------------------------------

TEST(SimThreads, ConcurrentCallersAreServedWholeReports)
{
    // Two hosts send and fetch 500 times each with different commands while a third thread reads
    // settings and the log. A reply may answer either command, but never a mix of both. The
    // counters must end at exactly 1000 sets and 1000 gets.
    SimConfig config;
    config.id = "12345678";
    SimController sim(config);
    constexpr int kRounds = 500;
    std::atomic<int> bad{0};
    const auto worker = [&sim, &bad](std::uint8_t command) {
        SimHost host(sim);
        if (!host.open()) {
            ++bad;
            return;
        }
        for (int i = 0; i < kRounds; ++i) {
            SimReport reply{};
            if (!host.send(command) || !host.fetch(reply))
                ++bad;
            // Whichever request was last, the reply is one whole answer.
            const bool isId = reply[0] == 9 && reply[1] == '1';
            const bool isStatus = decodeStatus(reply).tx == 24 && decodeStatus(reply).rx == 48;
            if (!isId && !isStatus)
                ++bad;
        }
    };
    std::thread a(worker, 0x50);
    std::thread b(worker, 0x57);
    std::thread c([&sim] {
        for (int i = 0; i < kRounds; ++i) {
            sim.settings();
            sim.setFeatureLog();
        }
    });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(sim.setFeatureCount(), 2 * kRounds);
    EXPECT_EQ(sim.getFeatureCount(), 2 * kRounds);
}

}  // namespace
