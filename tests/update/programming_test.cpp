#include "link/MainKinds.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/FirmwareProgramming.h"
#include "link/StatusCommands.h"
#include "link/Wait.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/update/ServerEnvironment.h"
#include "update/ReplyScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint8_t kEnterLoader = 0x59;
constexpr std::uint8_t kDownloadHeader = 0x0B;
constexpr std::uint8_t kDownloadBlock = 0x0C;
constexpr std::uint8_t kReadBack = 0x5A;
constexpr std::uint8_t kStage = 0x0D;
constexpr std::uint8_t kCopyStatus = 0x5C;
// What the buffer holds after the image, to see the last block's tail.
constexpr std::uint8_t kBufferFill = 0xEE;

std::vector<int> waits;

// A fetch that hands over a prepared image without any server.
FirmwareFetch imageFetch(std::vector<std::uint8_t> image)
{
    return [image](ControllerState &state) {
        std::fill(std::begin(state.firmwareImage), std::end(state.firmwareImage), kBufferFill);
        std::copy(image.begin(), image.end(), state.firmwareImage);
        state.firmwareLength = static_cast<int>(image.size());
        return 1;
    };
}

// A fetch that only claims a length (for lengths the buffer cannot hold).
FirmwareFetch lengthFetch(int length)
{
    return [length](ControllerState &state) {
        state.firmwareLength = length;
        return 1;
    };
}

std::vector<std::uint8_t> commandsSent()
{
    std::vector<std::uint8_t> commands;
    for (const SimReport &report : simController().setFeatureLog())
        commands.push_back(report[1]);
    return commands;
}

bool diagPrinted(const std::string &line)
{
    const auto &lines = capturedDiagLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ProgrammingTest : public ::testing::Test {
protected:
    void start(const SimConfig &config)
    {
        resetWorld(config);
        waits.clear();
        setWaitFunction([](int ms) {
            waits.push_back(ms);
            simController().advanceClock(ms);
        });
        // The status poll has seen the controller in whatever mode it is.
        ReadStatus();
        transfersBeforeSequence_ =
            simController().setFeatureCount() + simController().getFeatureCount();
        simController().clearTransferLog();
    }
    // Makes the n-th transfer of the sequence (1-based) fail.
    void failSequenceTransfer(int n)
    {
        const int at = transfersBeforeSequence_ + n;
        simController().updateConfig([at](SimConfig &c) { c.failTransfer = at; });
    }
    int transfersBeforeSequence_ = 0;
    static SimConfig loader()
    {
        SimConfig config;
        config.mode = SimMode::Loader;
        return config;
    }
    static ControllerState &state() { return ControllerState::instance(); }
};

TEST_F(ProgrammingTest, FromApplicationThroughLoaderToNewFirmware)
{
    start(SimConfig{});
    ASSERT_EQ(state().kind, MainKindApplication);
    const auto image = patternBytes(61, 3);

    EXPECT_TRUE(programFirmware(state(), imageFetch(image)));
    EXPECT_EQ(state().updateStatus, StatusUpdated);
    EXPECT_EQ(state().updateDetail, 0);
    EXPECT_TRUE(diagPrinted("copy tmp bin OK\n"));
    EXPECT_FALSE(ControllerLink::instance().isOpen());
    // One look after the restart, one copy poll.
    EXPECT_EQ(waits, (std::vector<int>{2000, 1000}));

    const std::vector<SimReport> sent = simController().setFeatureLog();
    ASSERT_EQ(commandsSent(), (std::vector<std::uint8_t>{kEnterLoader, kDownloadHeader,
                                                         kDownloadBlock, kDownloadBlock, kReadBack,
                                                         kStage, kCopyStatus, kStage}));
    SimReport expected{};
    expected.fill(kEnterLoader);
    expected[0] = 3;
    EXPECT_EQ(sent[0], expected);

    expected.fill(0);
    expected[0] = 3;
    expected[1] = kDownloadHeader;
    expected[4] = 61; // little-endian length
    EXPECT_EQ(sent[1], expected);

    expected.fill(0);
    expected[0] = 3;
    expected[1] = kDownloadBlock;
    std::copy(image.begin(), image.begin() + 60, expected.begin() + 4);
    EXPECT_EQ(sent[2], expected);
    // The last block goes whole: the image's last byte, then what follows it.
    expected.fill(kBufferFill);
    expected[0] = 3;
    expected[1] = kDownloadBlock;
    expected[2] = expected[3] = 0;
    expected[4] = image[60];
    EXPECT_EQ(sent[3], expected);

    expected.fill(0);
    expected[0] = 3;
    expected[1] = kReadBack;
    EXPECT_EQ(sent[4], expected);
    expected[1] = kStage;
    expected[2] = 3;
    EXPECT_EQ(sent[5], expected);
    expected[2] = 4;
    EXPECT_EQ(sent[7], expected);
    // Read back in one report.
    EXPECT_EQ(simController().getFeatureCount(), 2);

    const auto stored = simController().storedImage();
    ASSERT_GE(stored.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), stored.begin()));

    // After its restart the controller runs the new firmware and the next
    // command finds it afresh.
    simController().advanceClock(3000);
    ASSERT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().kind, MainKindApplication);
    EXPECT_EQ(state().fwMajor, 1);
    EXPECT_EQ(state().fwMinor, 6);
}

TEST_F(ProgrammingTest, LoaderStartsAtOnce)
{
    for (SimMode mode : {SimMode::Loader, SimMode::LoaderFixed}) {
        SimConfig config;
        config.mode = mode;
        start(config);
        ASSERT_TRUE(isLoaderKind(state().kind));
        EXPECT_TRUE(programFirmware(state(), imageFetch(patternBytes(600))));
        EXPECT_EQ(state().updateStatus, StatusUpdated);
        EXPECT_EQ(commandsSent().front(), kDownloadHeader);
        EXPECT_EQ(waits, std::vector<int>{1000});
    }
}

TEST_F(ProgrammingTest, LargestImageGoesThroughWhole)
{
    start(loader());
    const auto image = patternBytes(kMaxImageLength, 9);
    EXPECT_TRUE(programFirmware(state(), imageFetch(image)));
    EXPECT_EQ(state().updateStatus, StatusUpdated);
    const auto commands = commandsSent();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kDownloadBlock), 2048);
    const auto stored = simController().storedImage();
    ASSERT_GE(stored.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), stored.begin()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), readBackBuffer()));
}

struct FailureCase {
    const char *name;
    std::function<void(SimConfig &)> device;
    FirmwareFetch fetch;
    int status;
    int detail;
    std::vector<int> waits;
    const char *diagLine; // printed, or nullptr
    int failTransfer = 0; // n-th transfer of the sequence fails
};

class ProgrammingFailureTest : public ProgrammingTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProgrammingFailureTest, EndsWithItsCodes)
{
    SimConfig config = loader();
    GetParam().device(config);
    start(config);
    if (GetParam().failTransfer)
        failSequenceTransfer(GetParam().failTransfer);
    EXPECT_FALSE(programFirmware(state(), GetParam().fetch));
    EXPECT_EQ(state().updateStatus, GetParam().status);
    EXPECT_EQ(state().updateDetail, GetParam().detail);
    EXPECT_EQ(waits, GetParam().waits);
    if (GetParam().diagLine) {
        EXPECT_TRUE(diagPrinted(GetParam().diagLine));
    }
    // Only a sequence that got as far as the final stage sent it.
    const auto sent = simController().setFeatureLog();
    const bool finishSent = std::any_of(sent.begin(), sent.end(), [](const SimReport &r) {
        return r[1] == kStage && r[2] == 4;
    });
    EXPECT_EQ(finishSent, GetParam().detail == 8);
}

const auto image61 = patternBytes(61, 5);
// Transfers from the loader with a 61-byte image: 1 header, 2-3 blocks,
// 4 read-back request, 5 its report, 6 stage 3, then the copy polls
// (two transfers each), then stage 4.
INSTANTIATE_TEST_SUITE_P(
    Codes, ProgrammingFailureTest,
    ::testing::Values(
        FailureCase{"NoController", [](SimConfig &c) { c.startUnplugged = true; },
                    imageFetch(image61), StatusKindError, 4, {}, nullptr},
        FailureCase{"LoaderNeverSeen",
                    [](SimConfig &c) {
                        c.mode = SimMode::Application;
                        c.stayInApplication = true;
                    },
                    imageFetch(image61), StatusUsbError, 3, {2000, 2000, 2000, 2000}, nullptr},
        FailureCase{"FetchFailed", [](SimConfig &) {},
                    [](ControllerState &s) {
                        s.updateStatus = StatusProductError;
                        return -1;
                    },
                    StatusProductError, 0, {}, nullptr},
        FailureCase{"DownloadBlockFailed", [](SimConfig &) {}, imageFetch(image61),
                    StatusUsbError, 5, {}, nullptr, 3},
        FailureCase{"ImageTooLarge", [](SimConfig &) {}, lengthFetch(kMaxImageLength + 1),
                    StatusUsbError, 5, {}, "size too large!\n"},
        FailureCase{"ReadBackFailed", [](SimConfig &) {}, imageFetch(image61),
                    StatusUsbError, 6, {}, nullptr, 5},
        FailureCase{"ReadBackDiffers", [](SimConfig &c) { c.corruptReadBackIndex = 17; },
                    imageFetch(image61), StatusUsbError, 9, {}, nullptr},
        FailureCase{"StageThreeFailed", [](SimConfig &) {}, imageFetch(image61),
                    StatusUsbError, 7, {}, nullptr, 6},
        FailureCase{"StageFourFailed",
                    [](SimConfig &c) { c.neverCopyDone = true; }, imageFetch(image61),
                    StatusUsbError, 8, {1000, 1000, 1000}, nullptr, 13}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProgrammingTest, EnterLoaderThatCannotOpenIsDetailTwo)
{
    SimConfig gone;
    gone.startUnplugged = true;
    start(gone);
    // The poll saw the application a moment ago; now the cable is out.
    state().kind = MainKindApplication;
    EXPECT_FALSE(programFirmware(state(), imageFetch(image61)));
    EXPECT_EQ(state().updateStatus, StatusUsbError);
    EXPECT_EQ(state().updateDetail, 2);
    EXPECT_TRUE(simController().setFeatureLog().empty());
}

TEST_F(ProgrammingTest, MismatchNamesTheFirstDifferingByte)
{
    SimConfig config = loader();
    config.corruptReadBackIndex = 17;
    start(config);
    EXPECT_FALSE(programFirmware(state(), imageFetch(image61)));
    bool found = false;
    for (const std::string &line : capturedDiagLines()) {
        int index = -1, readBackByte = -1, imageByte = -1;
        char end = 0;
        if (std::sscanf(line.c_str(), "i=%d , %d %d%c", &index, &readBackByte, &imageByte, &end) == 4
            && end == '\n') {
            found = true;
            EXPECT_EQ(index, 17);
            EXPECT_EQ(imageByte, image61[17]);
            EXPECT_NE(readBackByte, imageByte);
            EXPECT_TRUE(readBackByte >= 0 && readBackByte <= 255);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ProgrammingTest, CopyThatNeverReportsDoneStillFinishes)
{
    SimConfig config = loader();
    config.neverCopyDone = true;
    start(config);
    EXPECT_TRUE(programFirmware(state(), imageFetch(image61)));
    EXPECT_EQ(state().updateStatus, StatusUpdated);
    EXPECT_FALSE(diagPrinted("copy tmp bin OK\n"));
    EXPECT_EQ(waits, (std::vector<int>{1000, 1000, 1000}));
}

// The controller may take up to the last of the four looks to come back as
// its loader: each look has to come after its wait, not before it.
struct LoaderWaitCase {
    const char *name;
    int restartMs;
    bool seen;
    std::vector<int> waits;
};

class LoaderWaitTest : public ProgrammingTest,
                       public ::testing::WithParamInterface<LoaderWaitCase> {};

TEST_P(LoaderWaitTest, EachLookFollowsItsWait)
{
    SimConfig config;
    config.restartMs = GetParam().restartMs;
    start(config);
    ASSERT_EQ(state().kind, MainKindApplication);
    EXPECT_EQ(programFirmware(state(), imageFetch(image61)), GetParam().seen);
    EXPECT_EQ(state().updateStatus, GetParam().seen ? StatusUpdated : StatusUsbError);
    EXPECT_EQ(state().updateDetail, GetParam().seen ? 0 : 3);
    EXPECT_EQ(waits, GetParam().waits);
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, LoaderWaitTest,
    ::testing::Values(LoaderWaitCase{"SecondLook", 3000, true, {2000, 2000, 1000}},
                      LoaderWaitCase{"FourthLook", 7000, true, {2000, 2000, 2000, 2000, 1000}},
                      LoaderWaitCase{"LastMoment", 8000, true, {2000, 2000, 2000, 2000, 1000}},
                      LoaderWaitCase{"TooLate", 8001, false, {2000, 2000, 2000, 2000}}),
    [](const auto &info) { return std::string(info.param.name); });

// The copy runs for a while after stage 3; the status is asked after each
// wait, and the first 0x63 ends the polling.
struct CopyCase {
    const char *name;
    int copyMs;
    int polls;
    bool reportedDone;
};

class CopyPollTest : public ProgrammingTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyPollTest, PollsUntilTheCopyIsDoneAtMostThreeTimes)
{
    SimConfig config = loader();
    config.copyMs = GetParam().copyMs;
    start(config);
    EXPECT_TRUE(programFirmware(state(), imageFetch(image61)));
    EXPECT_EQ(state().updateStatus, StatusUpdated);
    EXPECT_EQ(waits, std::vector<int>(static_cast<std::size_t>(GetParam().polls), 1000));
    const auto commands = commandsSent();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kCopyStatus), GetParam().polls);
    EXPECT_EQ(diagPrinted("copy tmp bin OK\n"), GetParam().reportedDone);
    EXPECT_EQ(commands.back(), kStage);
}

INSTANTIATE_TEST_SUITE_P(
    CopyTimes, CopyPollTest,
    ::testing::Values(CopyCase{"FirstPoll", 0, 1, true}, CopyCase{"SecondPoll", 1500, 2, true},
                      CopyCase{"ThirdPoll", 3000, 3, true},
                      CopyCase{"AfterTheLastPoll", 3001, 3, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The copy status is a strict query: a lost request is as bad as a lost
// reply, since the reply would answer some earlier request.
TEST_F(ProgrammingTest, CopyStatusFailsAndDropsTheLinkWhenEitherTransferFails)
{
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "set-feature" : "get-feature");
        start(loader());
        ASSERT_TRUE(ControllerLink::instance().isOpen());
        failSequenceTransfer(failing);
        std::uint8_t status = 0x11;
        EXPECT_EQ(ReadCopyStatus(status), -1);
        EXPECT_EQ(status, 0x11) << "nothing is handed over";
        EXPECT_FALSE(ControllerLink::instance().isOpen());
        EXPECT_EQ(simController().openHandleCount(), 0);
    }
    // Both transfers through: the status comes back.
    start(loader());
    ASSERT_EQ(ProgramStage(3), 1);
    std::uint8_t status = 0;
    EXPECT_EQ(ReadCopyStatus(status), 1);
    EXPECT_EQ(status, 0x63);
}

// An update cut at every transfer of its sequence in turn, from the loader:
// header, blocks, read-back request, read-back replies, copy stage, copy
// status request and reply, final stage. Each run ends with the outcome
// that transfer stands for, and the controller, still in its loader, takes
// the next update whole.
TEST_F(ProgrammingTest, AnUpdateCutAtAnyTransferEndsAsDocumentedAndTheNextOneSucceeds)
{
    const auto image = patternBytes(3000, 5);
    const int blocks = (3000 + 59) / 60;
    const int replies = (3000 + 63) / 64;
    struct Outcome {
        std::int32_t status;
        std::int32_t detail;
    };
    const auto expectedFor = [&](int n) -> Outcome {
        const int header = 1, firstBlock = 2, readBackRequest = firstBlock + blocks,
                  firstReply = readBackRequest + 1, copyStage = firstReply + replies,
                  copyStatusRequest = copyStage + 1, copyStatusReply = copyStage + 2,
                  finalStage = copyStage + 3;
        // A lost header or read-back request leaves the loader with nothing
        // to store or nothing to send: what comes back is not the image.
        if (n == header || n == readBackRequest)
            return {StatusUsbError, 9};
        if (n < readBackRequest)
            return {StatusUsbError, 5};
        if (n < copyStage)
            return {StatusUsbError, 6};
        if (n == copyStage)
            return {StatusUsbError, 7};
        // A lost copy status only costs a poll: the next one sees the copy done.
        if (n == copyStatusRequest || n == copyStatusReply)
            return {StatusUpdated, 0};
        if (n == finalStage)
            return {StatusUsbError, 8};
        return {StatusUpdated, 0};
    };
    const int lastTransfer = 3 + blocks + replies + 3;
    for (int n = 1; n <= lastTransfer + 1; ++n) {
        SCOPED_TRACE("transfer " + std::to_string(n));
        start(loader());
        failSequenceTransfer(n);
        const Outcome expected = expectedFor(n);
        EXPECT_EQ(programFirmware(state(), imageFetch(image)), expected.status == StatusUpdated);
        EXPECT_EQ(state().updateStatus, expected.status);
        EXPECT_EQ(state().updateDetail, expected.detail);
        if (expected.status == StatusUpdated)
            continue;

        simController().updateConfig([](SimConfig &c) { c.failTransfer = 0; });
        ASSERT_EQ(ReadStatus(), 1);
        EXPECT_TRUE(isLoaderKind(state().kind));
        EXPECT_TRUE(programFirmware(state(), imageFetch(image)));
        EXPECT_EQ(state().updateStatus, StatusUpdated);
        const auto stored = simController().storedImage();
        EXPECT_TRUE(stored.size() == image.size()
                    && std::equal(image.begin(), image.end(), stored.begin()));
        if (HasFailure())
            return;
    }
}

TEST_F(ProgrammingTest, OversizedTransfersAreRefusedUntouched)
{
    start(loader());
    std::vector<std::uint8_t> buffer(kMaxImageLength + 64);
    EXPECT_EQ(DownloadImage(buffer.data(), kMaxImageLength + 1), -1);
    EXPECT_EQ(ReadBack(buffer.data(), kMaxImageLength + 1, 0), -1);
    EXPECT_EQ(simController().setFeatureCount() + simController().getFeatureCount(), 0);
    EXPECT_EQ(std::count(capturedDiagLines().begin(), capturedDiagLines().end(),
                         std::string("size too large!\n")),
              2);
}

TEST_F(ProgrammingTest, NoOtherCommandGetsInDuringTheSequence)
{
    start(loader());
    std::promise<void> fetching;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FirmwareFetch slowFetch = [&, released](ControllerState &s) {
        fetching.set_value();
        released.wait();
        return imageFetch(image61)(s);
    };
    std::thread worker([&] { programFirmware(state(), slowFetch); });
    fetching.get_future().wait();

    const int before = simController().setFeatureCount();
    // A command from the GUI thread fails at once instead of interleaving.
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(ProgramStage(4), -1);
    EXPECT_EQ(simController().setFeatureCount(), before);

    release.set_value();
    worker.join();
    EXPECT_EQ(state().updateStatus, StatusUpdated);
    // The link is free again once the restarted controller is back.
    simController().advanceClock(3000);
    EXPECT_EQ(ReadStatus(), 1);
}

TEST_F(ProgrammingTest, RealWaitsLetTheControllerRestart)
{
    start(SimConfig{});
    // Real time on both sides: the controller needs about a second to come
    // back as its loader, and the sequence must really wait for it.
    simController().useVirtualClock(false);
    setWaitFunction({});
    EXPECT_TRUE(programFirmware(state(), imageFetch(image61)));
    EXPECT_EQ(state().updateStatus, StatusUpdated);
    EXPECT_EQ(commandsSent().front(), kEnterLoader);
}

} // namespace
