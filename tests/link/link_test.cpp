// The link and the command set against the simulated controller: what goes
// on the wire, what is decoded, and how the link drops and finds the device.
#include "link/MainKinds.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Both accessors return process-wide instances, so what one test leaves in them carries into the
// next. Every test therefore begins with resetWorld, and the refusal test ends on a successful
// open so that its remembered refusal does not reach later tests.
ControllerState &state() { return ControllerState::instance(); }
ControllerLink &link() { return ControllerLink::instance(); }

// A simulator configuration that differs from the default only in the product, so the product
// tables below vary nothing else.
SimConfig product(SimProduct p)
{
    SimConfig c;
    c.product = p;
    return c;
}

// Replaces the reply to one command with the given bytes, all other replies
// untouched.
SimReplyHook replyTo(std::uint8_t command, std::vector<std::pair<int, std::uint8_t>> bytes,
                     bool zeroFirst = false)
{
    // The hook is captured by value, so it stays valid after replyTo returns. Each pair is an
    // offset into the reply and the byte written there, and replies to any other command pass
    // through unchanged.
    return [=](std::uint8_t cmd, int, SimReport &reply) {
        if (cmd != command)
            return;
        // With zeroFirst set, every byte the pairs do not name reads as zero.
        // DotAfterTheZeroByteIsNotSeen needs this so that the text really ends at offset 4.
        if (zeroFirst)
            reply.fill(0);
        for (const auto &b : bytes)
            reply[static_cast<std::size_t>(b.first)] = b.second;
    };
}

// --- discovery -----------------------------------------------------------

TEST(Discovery, OpensTheVendorCollectionAfterTheDigitizer)
{
    resetWorld();
    // The simulator lists two interfaces with the digitizer page 0x0D first, so a search that took
    // the first entry would open the wrong collection.
    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(simController().listInterfaces(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].usagePage, 0x0D) << "the digitizer collection comes first";

    EXPECT_EQ(ReadStatus(), 1);
    EXPECT_TRUE(link().isOpen());
    EXPECT_EQ(state().kind, MainKindApplication);
    // One handle left means the handles opened only to read each interface's usages were closed
    // again, and only the link's own remains.
    EXPECT_EQ(simController().openHandleCount(), 1) << "query handles are released";
}

TEST(Discovery, KindIsRecordedBeforeTheUsageTestAndFailedReopenIsReported)
{
    resetWorld();
    // Every read-write open now fails with errno 13. Enumeration still sees the device, so the
    // kind is already set when the open is refused, and the refusal is written to the diagnostic
    // output once.
    simController().setOpenReadWriteFails(true, 13);
    EXPECT_EQ(link().open(kVendorUsagePage, kVendorUsage), kInvalidHid);
    EXPECT_EQ(state().kind, MainKindApplication);
    EXPECT_EQ(capturedDiagLines(), std::vector<std::string>{"error = 13\n"});

    // Through ReadStatus the same refusal is a failed command: the kind is cleared and no handle
    // stays open.
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(state().kind, KindNone) << "a failed open leaves no kind";
    EXPECT_EQ(simController().openHandleCount(), 0);
}

// A window searches every second: a refusal that stays is said once, and
// again after an open went through or when its cause changes.
TEST(Discovery, ARefusalThatStaysIsSaidOncePerCause)
{
    resetWorld();
    // Turns on refused opens with the given errno and tries the vendor collection the given number
    // of times; only the first try per cause adds a diagnostic line.
    auto refusedOpens = [](int error, int times) {
        simController().setOpenReadWriteFails(true, error);
        for (int i = 0; i < times; ++i)
            EXPECT_EQ(link().open(kVendorUsagePage, kVendorUsage), kInvalidHid);
    };
    // A successful open resets the remembered refusal, so the next refusal is reported even when
    // its errno matches the previous one.
    auto openedOnce = [] {
        simController().setOpenReadWriteFails(false);
        const HidHandle h = link().open(kVendorUsagePage, kVendorUsage);
        EXPECT_NE(h, kInvalidHid);
        link().close();
    };
    // From an open that went through: what an earlier test refused is
    // forgotten.
    openedOnce();
    // Trace: three refusals with 13 give one line, and two with 1 give a second because the cause
    // changed. The open in between resets, so two more refusals with 1 give the third line.
    refusedOpens(13, 3);
    refusedOpens(1, 2);
    openedOnce();
    refusedOpens(1, 2);
    // Ends on an open that went through, so the next test's first refusal
    // is said.
    openedOnce();
    EXPECT_EQ(capturedDiagLines(),
              (std::vector<std::string>{"error = 13\n", "error = 1\n", "error = 1\n"}));
}

// An open that fails because the node went away between the list and the
// open is a controller that left; only the others are a controller this
// user may not use.
struct RefusedOpenCase {
    // name is printed by PrintTo and used as the case suffix. error is the errno the simulator's
    // open fails with, and refused is what refusedError must then report, 0 when the node counts
    // as gone.
    const char *name;
    int error;
    int refused;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const RefusedOpenCase &c, std::ostream *os) { *os << c.name; }

class RefusedOpen : public ::testing::TestWithParam<RefusedOpenCase> {};

TEST_P(RefusedOpen, CountsOnlyWhenTheNodeIsThere)
{
    resetWorld();
    // With EACCES or EBUSY the link keeps the errno and a path. With ENOENT, ENODEV or ENXIO it
    // keeps 0 and an empty path, as the table below lists.
    simController().setOpenReadWriteFails(true, GetParam().error);
    EXPECT_EQ(link().open(kVendorUsagePage, kVendorUsage), kInvalidHid);
    EXPECT_EQ(link().refusedError(), GetParam().refused);
    EXPECT_EQ(link().refusedPath().empty(), GetParam().refused == 0);
    // Turns the simulated refusal off again before the next case.
    simController().setOpenReadWriteFails(false);
}

INSTANTIATE_TEST_SUITE_P(Discovery, RefusedOpen,
                         ::testing::Values(RefusedOpenCase{"NoPermission", EACCES, EACCES},
                                           RefusedOpenCase{"Busy", EBUSY, EBUSY},
                                           RefusedOpenCase{"NodeGone", ENOENT, 0},
                                           RefusedOpenCase{"DeviceGone", ENODEV, 0},
                                           RefusedOpenCase{"NoDeviceBehindTheNode", ENXIO, 0}),
                         [](const ::testing::TestParamInfo<RefusedOpenCase> &info) { return info.param.name; });

TEST(Discovery, KindIsRecordedEvenWhenNoCollectionHasTheUsage)
{
    resetWorld();
    // Usage 2 matches no collection, yet the kind is still recorded from enumeration and no handle
    // is left behind.
    EXPECT_EQ(link().open(kVendorUsagePage, 2), kInvalidHid);
    EXPECT_EQ(state().kind, MainKindApplication);
    EXPECT_EQ(simController().openHandleCount(), 0);
}

struct IdentityCase {
    const char *name;
    std::uint16_t vendor, product;
    SimMode mode;
    std::uint8_t kind;
    int status;
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, KindFollowsTheUsbIdentity)
{
    // Each row sets the identity and mode the simulator reports. The "unknown" and "othervendor"
    // rows show that changing only the product id or only the vendor id yields KindNone and a
    // failed read. The two loader modes map to their own kinds.
    const IdentityCase c = GetParam();
    SimConfig config;
    config.mode = c.mode;
    config.appVendorId = c.vendor;
    config.appProductId = c.product;
    resetWorld(config);
    EXPECT_EQ(ReadStatus(), c.status);
    EXPECT_EQ(state().kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Identity,
    ::testing::Values(IdentityCase{"app", 0x0547, 0x3003, SimMode::Application, MainKindApplication, 1},
                      IdentityCase{"app2", 0x1101, 0x0010, SimMode::Application, MainKindApplication, 1},
                      IdentityCase{"unknown", 0x0547, 0x5003, SimMode::Application, KindNone, -1},
                      IdentityCase{"othervendor", 0x1234, 0x3003, SimMode::Application, KindNone, -1},
                      IdentityCase{"loader", 0x0547, 0x3003, SimMode::Loader, MainKindLoader, 1},
                      IdentityCase{"fixed", 0x0547, 0x3003, SimMode::LoaderFixed, MainKindLoaderFixed, 1}),
    [](const ::testing::TestParamInfo<IdentityCase> &info) { return std::string(info.param.name); });

TEST(Discovery, WithoutTheVendorCollectionNothingIsOpened)
{
    SimConfig config;
    // Without the vendor collection only the digitizer is listed, so discovery has nothing to open
    // and records no kind.
    config.noVendorCollection = true;
    resetWorld(config);
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(state().kind, KindNone);
    EXPECT_FALSE(link().isOpen());
}

TEST(Discovery, ACollectionWithUsageOneOnAnotherPageIsPassedOver)
{
    SimConfig config;
    // The extra pen collection must be passed over, so the match needs page and usage together.
    // The 24 TX channels show that a normal status reply came back.
    config.penCollection = true;
    resetWorld(config);
    EXPECT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().txChannels, 24);
}

TEST(Discovery, AnEntryWithoutAPathEndsTheSearch)
{
    SimConfig config;
    // An enumeration entry with no path stops the search, so collections after it are never
    // reached. The digitizer before it has already set the kind.
    config.pathlessEntry = true;
    resetWorld(config);
    EXPECT_EQ(link().open(kVendorUsagePage, kVendorUsage), kInvalidHid);
    EXPECT_EQ(state().kind, MainKindApplication) << "the digitizer before it was seen";
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(state().kind, KindNone);
    EXPECT_FALSE(link().isOpen());
    EXPECT_EQ(simController().openHandleCount(), 0);
}

TEST(Discovery, NoControllerFailsEveryCommandWithoutATransfer)
{
    SimConfig config;
    // The device starts unplugged. Channel counts are set by hand so that ReadFrame has a nonzero
    // size to ask for; even so, no command makes a single set- or get-feature.
    config.startUnplugged = true;
    resetWorld(config);
    state().txChannels = 24;
    state().rxChannels = 48;
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(ReadId(), -1);
    EXPECT_EQ(SetTouchEnable(), -1);
    EXPECT_EQ(WriteSettings(), -1);
    EXPECT_EQ(ReadFrame(kFrameRaw), -1);
    EXPECT_EQ(ReadTouches(), -1);
    EXPECT_FALSE(SetTestMode(1));
    EXPECT_EQ(state().kind, KindNone);
    EXPECT_EQ(simController().setFeatureCount() + simController().getFeatureCount(), 0);
}

TEST(Discovery, FailedTransferClosesAndTheNextCommandFindsTheDeviceAgain)
{
    resetWorld();
    ASSERT_EQ(ReadStatus(), 1);
    // calls counts every transfer so far, and failTransfer is an absolute transfer number. calls +
    // 2 therefore picks the second transfer of the next command, the get-feature of the status
    // read.
    const int calls = simController().setFeatureCount() + simController().getFeatureCount();
    simController().updateConfig([&](SimConfig &c) { c.failTransfer = calls + 2; });
    EXPECT_EQ(ReadStatus(), -1) << "the fetch of the second status read fails";
    EXPECT_FALSE(link().isOpen());
    // The failed transfer closed the link and released its handle; the next command reopens
    // through a fresh enumeration.
    EXPECT_EQ(simController().openHandleCount(), 0);
    EXPECT_EQ(ReadStatus(), 1);
    EXPECT_TRUE(link().isOpen());
}

// Which failed transfer counts: a write's set-feature, a query's
// get-feature, but not a query's set-feature, since the controller answers
// the last request it understood.
struct TransferFailureCase {
    // querySetFeature fails the status request, yet the reply is still fetched and the read
    // succeeds. queryGetFeature fails the fetch itself. write fails the only transfer SetThreshold
    // makes.
    const char *name;
    std::function<int()> command;
    int failing;  // the command's n-th transfer
    int result;
};

class TransferFailure : public ::testing::TestWithParam<TransferFailureCase> {};

TEST_P(TransferFailure, ClosesTheLinkOnlyWhenItCounts)
{
    const TransferFailureCase c = GetParam();
    resetWorld();
    ASSERT_EQ(ReadStatus(), 1);
    const int before = simController().setFeatureCount() + simController().getFeatureCount();
    simController().updateConfig([&](SimConfig &config) { config.failTransfer = before + c.failing; });
    // Zeroing txChannels lets a successful status read show itself by restoring the default
    // product's 24 channels.
    state().txChannels = 0;
    EXPECT_EQ(c.command(), c.result);
    EXPECT_EQ(link().isOpen(), c.result == 1);
    EXPECT_EQ(simController().openHandleCount(), c.result == 1 ? 1 : 0);
    if (c.result == 1) {
        // Two get-features in all: one from the status read made before the failure was armed, and
        // one from this command.
        EXPECT_EQ(simController().getFeatureCount(), 2) << "the reply was fetched all the same";
        EXPECT_EQ(state().txChannels, 24);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, TransferFailure,
    ::testing::Values(TransferFailureCase{"querySetFeature", [] { return ReadStatus(); }, 1, 1},
                      TransferFailureCase{"queryGetFeature", [] { return ReadStatus(); }, 2, -1},
                      TransferFailureCase{"write", [] { return SetThreshold(); }, 1, -1}),
    [](const ::testing::TestParamInfo<TransferFailureCase> &info) { return std::string(info.param.name); });

// A get-feature that brings back fewer than 64 bytes leaves request bytes in
// the buffer: the transfer failed, whichever command made it.
struct ShortReplyCase {
    const char *name;
    std::function<int()> command;
    int shortFetch;  // the command's n-th get-feature
};

class ShortReply : public ::testing::TestWithParam<ShortReplyCase> {};

TEST_P(ShortReply, FailsTheCommandAndDropsTheLink)
{
    const ShortReplyCase c = GetParam();
    // 0, 1 and 63 cover the empty reply, the smallest short reply and the largest.
    for (const int bytes : {0, 1, 63}) {
        SCOPED_TRACE(bytes);
        resetWorld();
        ASSERT_EQ(ReadStatus(), 1);
        // The offset is taken from the get-features done so far, so shortFetch counts only this
        // command's fetches; for frameThirdBlock, 3 hits the frame's third block.
        const int at = simController().getFeatureCount() + c.shortFetch;
        simController().updateConfig([&](SimConfig &config) {
            config.shortReplyAt = at;
            config.shortReplyBytes = bytes;
        });
        EXPECT_EQ(c.command(), -1);
        EXPECT_FALSE(link().isOpen());
        EXPECT_EQ(simController().openHandleCount(), 0);
        // The second call must enumerate and reopen, then return 1 with a full reply.
        EXPECT_EQ(c.command(), 1) << "the next command finds the controller again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ShortReply,
    ::testing::Values(ShortReplyCase{"status", [] { return ReadStatus(); }, 1},
                      ShortReplyCase{"id", [] { return ReadId(); }, 1},
                      ShortReplyCase{"touches", [] { return ReadTouches(); }, 1},
                      ShortReplyCase{"frameThirdBlock", [] { return ReadFrame(kFrameRaw); }, 3}),
    [](const ::testing::TestParamInfo<ShortReplyCase> &info) { return std::string(info.param.name); });

TEST(Discovery, ReplugInTheLoaderIsSeenByTheNextEnumeration)
{
    resetWorld();
    ASSERT_EQ(ReadStatus(), 1);
    ASSERT_EQ(state().kind, MainKindApplication);

    // The device goes away and comes back as its loader: the old handle
    // dies, the next command enumerates and learns the new identity.
    SimConfig loader;
    // The loader answers with its version text. Its first three characters become the product
    // line, and the characters up to the dot become the release.
    loader.mode = SimMode::Loader;
    loader.loaderVersion = "KVBR1.2018.11.14";
    simController().reset(loader);
    // The old handle belongs to the device that went away, so the first command fails and closes.
    // Only the next enumeration sees the loader.
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().kind, MainKindLoader);
    EXPECT_EQ(state().productLine, "KVB");
    EXPECT_EQ(state().productRelease, "R1");
}

TEST(Discovery, UnplugAndReplug)
{
    resetWorld();
    ASSERT_EQ(ReadStatus(), 1);
    simController().unplug();
    // Both reads fail while unplugged: the first loses the open link, and the second finds no
    // device and leaves KindNone.
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(state().kind, KindNone);
    simController().replug();
    EXPECT_EQ(ReadStatus(), 1);
}

TEST(Discovery, ProbeLeavesTheLinkClosed)
{
    resetWorld();
    // probe reports whether the controller can be found and opened, but leaves the link closed
    // with no handle held.
    EXPECT_TRUE(link().probe());
    EXPECT_FALSE(link().isOpen());
    EXPECT_EQ(simController().openHandleCount(), 0);
    link().close(); // closing a closed link does nothing
    EXPECT_FALSE(link().isOpen());

    simController().unplug();
    EXPECT_FALSE(link().probe());
    EXPECT_EQ(state().kind, KindNone);
}

// --- status ----------------------------------------------------------------

struct ProductCase {
    SimProduct product;
    int tx, rx;
    int code;
    const char *line, *release;
};

class ProductRecognition : public ::testing::TestWithParam<ProductCase> {};

TEST_P(ProductRecognition, DecodesTheScrambledStatusBlock)
{
    const ProductCase c = GetParam();
    SimConfig config = product(c.product);
    config.fwMajor = 1;
    config.fwMinor = 10;
    config.uartMode = 3;
    config.settings.filter = 2;
    config.settings.layout = 'S';
    config.settings.foilSize = 300;
    config.settings.threshold = 17;
    config.settings.edgeLeft = 200;
    resetWorld(config);

    // Fields the configuration does not set, such as touch points, frame rate and the area, come
    // out the same for all three products.
    ASSERT_EQ(ReadStatus(), 1);
    const ControllerState &s = state();
    EXPECT_EQ(s.productCode, c.code);
    EXPECT_EQ(s.productLine, c.line);
    EXPECT_EQ(s.productRelease, c.release);
    EXPECT_EQ(s.txChannels, c.tx);
    EXPECT_EQ(s.rxChannels, c.rx);
    EXPECT_EQ(s.rxChannelsR, c.rx);
    EXPECT_EQ(s.fwMajor, 1);
    EXPECT_EQ(s.fwMinor, 10);
    EXPECT_EQ(s.touchPoints, 10);
    EXPECT_EQ(s.fps, 120);
    EXPECT_EQ(s.threshold, 17);
    EXPECT_EQ(s.filter, 2);
    EXPECT_EQ(s.layout, 'S');
    EXPECT_EQ(s.foilSize, 300);
    EXPECT_EQ(s.uartMode, 3);
    EXPECT_EQ(s.usbEnabled, 1);
    EXPECT_EQ(s.edgeLeft, 200);
    EXPECT_EQ(s.areaRight, 1920);
    EXPECT_EQ(s.areaBottom, 1080);
}

// Each product has its own channel counts and maps to its own code, line and release; rxChannelsR
// equals rxChannels in all three.
INSTANTIATE_TEST_SUITE_P(Products, ProductRecognition,
                         ::testing::Values(ProductCase{SimProduct::KVM, 24, 48, 1, "KVM", "R1"},
                                           ProductCase{SimProduct::KVA, 56, 96, 2, "KVA", "R1"},
                                           ProductCase{SimProduct::KVB, 142, 80, 3, "KVB", "R2"}));

TEST(Status, UnknownCountsFailButStayDecodedAndTheLinkOpen)
{
    SimConfig config = product(SimProduct::KVB);
    // rxR 79 against rx 80 matches no known product, so the read returns -1 with productCode 0.
    // The counts are still stored, and because no transfer failed, the link stays open.
    config.electrodes = SimElectrodes{142, 80, 79};
    resetWorld(config);
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(state().productCode, 0);
    EXPECT_EQ(state().rxChannelsR, 79);
    EXPECT_TRUE(link().isOpen());
}

TEST(Status, SameProductDoesNotRewriteTheProductTexts)
{
    resetWorld();
    ASSERT_EQ(ReadStatus(), 1);
    // A second read of the same product leaves productLine as the caller set it, so the texts are
    // not written again for an unchanged product.
    state().productLine = "XYZ";
    ASSERT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().productLine, "XYZ");
}

TEST(Status, RawFieldsAreReadAsTheyStand)
{
    SimConfig config;
    // area 4095 / 4095 / 2048 / 4095, touch enable 0x80, area mode 0xFF
    config.replyOverride = replyTo(0x50, {{5, 0x80}, {15, 0xFF}, {16, 0x0F}, {17, 0xFF},
                                          {18, 0x0F}, {19, 0xFF}, {20, 0x08}, {21, 0x00},
                                          {22, 0x0F}, {23, 0xFF}});
    resetWorld(config);
    ASSERT_EQ(ReadStatus(), 1);
    // Touch enable byte 0x80 reads as 1. Area mode byte 0xFF reads as -1, taken as a signed byte.
    EXPECT_EQ(state().usbEnabled, 1);
    EXPECT_EQ(state().areaMode, -1);
    // Device values are scaled to 1920 wide and 1080 high as value * size / 4095, so 4095 maps to
    // the full size: 1920 * 4095 / 4095 = 1920.
    EXPECT_EQ(state().areaLeft, 1920);
    EXPECT_EQ(state().areaRight, 1920);
    EXPECT_EQ(state().areaTop, 540); // 1080 * 2048 / 4095 = 540.13
    EXPECT_EQ(state().areaBottom, 1080);
}

TEST(Status, AreaScalingTruncates)
{
    SimConfig config;
    // Only bytes 16 and 17 are replaced, giving 0x0800 = 2048 for the left edge.
    config.replyOverride = replyTo(0x50, {{16, 0x08}, {17, 0x00}});
    resetWorld(config);
    ASSERT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().areaLeft, 960); // 1920 * 2048 / 4095 = 960.23
}

TEST(Status, FixedLoaderIsNamedWithoutATransfer)
{
    SimConfig config;
    config.mode = SimMode::LoaderFixed;
    resetWorld(config);
    // In the fixed loader the product is known from the kind alone, KVB R2, with no set- or
    // get-feature.
    EXPECT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().productLine, "KVB");
    EXPECT_EQ(state().productRelease, "R2");
    EXPECT_EQ(simController().setFeatureCount(), 0);
    EXPECT_EQ(simController().getFeatureCount(), 0);
}

// --- version and id ------------------------------------------------------------

struct VersionCase {
    const char *name;
    const char *reply; // as bytes up to its zero
    int result;
    const char *line, *release;
};

class Version : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Version, ProductTextsFromTheLoaderReply)
{
    const VersionCase c = GetParam();
    SimConfig config;
    config.mode = SimMode::Loader;
    const std::string text = c.reply;
    // Replaces the 0x5D reply with the text followed by zeros, so the parse sees the text up to
    // its terminating zero.
    config.replyOverride = [text](std::uint8_t cmd, int, SimReport &reply) {
        if (cmd != 0x5D)
            return;
        reply.fill(0);
        std::memcpy(reply.data(), text.data(), text.size());
    };
    resetWorld(config);
    // Seeded with "old" so that the failing rows can show the texts were left alone.
    state().productLine = "old";
    state().productRelease = "old";
    EXPECT_EQ(ReadStatus(), c.result);
    EXPECT_EQ(state().productLine, c.line);
    EXPECT_EQ(state().productRelease, c.release);
}

// The line is the first three characters. The release runs from offset 3 to the first dot, which
// may leave it empty, but the dot must sit at offset 3 or later: "KV.R1", with its dot at 2,
// fails.
INSTANTIATE_TEST_SUITE_P(
    Replies, Version,
    ::testing::Values(VersionCase{"loader", "KVBR1.2018.11.14", 1, "KVB", "R1"},
                      VersionCase{"longRelease", "KVMR12.x", 1, "KVM", "R12"},
                      VersionCase{"emptyRelease", "KVA.2018", 1, "KVA", ""},
                      VersionCase{"noDot", "KVBR1-2018", -1, "old", "old"},
                      VersionCase{"dotTooEarly", "KV.R1", -1, "old", "old"},
                      VersionCase{"empty", "", -1, "old", "old"}),
    [](const ::testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

TEST(Version, DotAfterTheZeroByteIsNotSeen)
{
    SimConfig config;
    config.mode = SimMode::Loader;
    // Every byte after offset 4 is zero, so the dot at 5 lies past the end of the text and
    // ReadVersion fails.
    config.replyOverride = replyTo(0x5D, {{0, 'K'}, {1, 'V'}, {2, 'B'}, {3, 'R'}, {4, 0}, {5, '.'}},
                                   true);
    resetWorld(config);
    EXPECT_EQ(ReadVersion(), -1);
}

TEST(Id, TextUpToTheZeroByte)
{
    SimConfig config;
    config.id = "12345678";
    resetWorld(config);
    ASSERT_EQ(ReadId(), 1);
    // idReport holds the reply as received; its first byte here is 9, which is not part of the
    // text controllerIdText returns.
    EXPECT_EQ(state().idReport[0], 9);
    EXPECT_EQ(controllerIdText(), "12345678");
}

TEST(Id, ReplyWithoutZeroByteShowsAtMost63Characters)
{
    SimConfig config;
    config.replyOverride = [](std::uint8_t cmd, int, SimReport &reply) {
        // Every reply byte is '7', so no zero ends the text; 63 characters come back, one fewer
        // than the 64-byte reply.
        if (cmd == 0x57)
            reply.fill('7');
    };
    resetWorld(config);
    ASSERT_EQ(ReadId(), 1);
    EXPECT_EQ(controllerIdText(), std::string(63, '7'));
}

// --- writes ----------------------------------------------------------------------

SimReport lastRequest()
{
    // Returns the last set-feature report sent, or an all-zero report when none was sent, so a
    // missing request fails the comparison instead of reading from an empty log.
    const auto log = simController().setFeatureLog();
    return log.empty() ? SimReport{} : log.back();
}

TEST(Writes, WriteSettingsCarriesTheWholeConfiguration)
{
    resetWorld();
    ControllerState &s = state();
    s.filter = 2;
    s.layout = 'S';
    s.foilSize = 300;
    s.edgeEnable = 1;
    s.edgeLeft = 20;
    s.edgeRight = 30;
    s.edgeTop = 40;
    s.edgeBottom = 50;
    ASSERT_EQ(WriteSettings(), 1);
    // Byte 0 is 3 and byte 1 the command 0x0F. The payload then runs: filter 2, layout 'S' = 0x53,
    // foil size 300 as 0x01 0x2C, edge enable 1, and edges 20, 30, 40, 50 as single bytes. All
    // later bytes stay zero.
    SimReport want{};
    want[0] = 3;
    want[1] = 0x0F;
    const std::uint8_t payload[] = {0x02, 0x53, 0x01, 0x2C, 0x01, 0x14, 0x1E, 0x28, 0x32};
    std::memcpy(want.data() + 2, payload, sizeof payload);
    EXPECT_EQ(lastRequest(), want);
    // The simulator applies the written settings, so what it decoded matches what was sent.
    const SimSettings device = simController().settings();
    EXPECT_EQ(device.filter, 2);
    EXPECT_EQ(device.layout, 'S');
    EXPECT_EQ(device.foilSize, 300);
    EXPECT_EQ(device.edgeBottom, 50);
}

TEST(Writes, SetTouchAreaIsBigEndianPixelsAndReadsBackUnchanged)
{
    resetWorld();
    ControllerState &s = state();
    s.areaMode = 1;
    s.areaLeft = 100;
    s.areaRight = 1801;
    s.areaTop = 33;
    s.areaBottom = 1079;
    ASSERT_EQ(SetTouchArea(), 1);
    const SimReport r = lastRequest();
    // Command 0x03 puts area mode 1 in byte 2. Bytes 3-4 and 5-6 carry 0x0780 = 1920 and 0x0438 =
    // 1080, the sizes the status read scales against. The area follows in big-endian pixels, with
    // right at 9-10 and bottom at 13-14.
    EXPECT_EQ(r[1], 0x03);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[3], 0x07);
    EXPECT_EQ(r[4], 0x80);
    EXPECT_EQ(r[5], 0x04);
    EXPECT_EQ(r[6], 0x38);
    EXPECT_EQ((r[9] << 8) | r[10], 1801);
    EXPECT_EQ((r[13] << 8) | r[14], 1079);

    // Clearing the area first proves that the next status read restores it; the pixel values
    // round-trip exactly through the device's scale and back.
    s.areaLeft = s.areaRight = s.areaTop = s.areaBottom = 0;
    ASSERT_EQ(ReadStatus(), 1);
    EXPECT_EQ(s.areaMode, 1);
    EXPECT_EQ(s.areaLeft, 100);
    EXPECT_EQ(s.areaRight, 1801);
    EXPECT_EQ(s.areaTop, 33);
    EXPECT_EQ(s.areaBottom, 1079);
}

struct WriteCase {
    const char *name;
    std::function<int()> send;
    std::uint8_t command;
    std::uint8_t byte2;
};

class SmallWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SmallWrites, SendOneReportWithTheirPayload)
{
    resetWorld();
    state().usbEnabled = 1;
    // 0x114 does not fit a byte; the request carries only 0x14, as the threshold row expects.
    state().threshold = 0x114; // only the low byte goes out
    const WriteCase c = GetParam();
    ASSERT_EQ(c.send(), 1);
    // Each small write is one set-feature and nothing more.
    ASSERT_EQ(simController().setFeatureCount(), 1);
    SimReport want{};
    want[0] = 3;
    want[1] = c.command;
    want[2] = c.byte2;
    EXPECT_EQ(lastRequest(), want);
}

// SetTestMode returns a bool, so its rows map it to 1 or -1 to share the int-returning signature.
INSTANTIATE_TEST_SUITE_P(
    Commands, SmallWrites,
    ::testing::Values(WriteCase{"touchEnable", [] { return SetTouchEnable(); }, 0x01, 1},
                      WriteCase{"calibration", [] { return StartCalibration(); }, 0x02, 0},
                      WriteCase{"areaMode", [] { return SetAreaMode(1); }, 0x05, 1},
                      WriteCase{"threshold", [] { return SetThreshold(); }, 0x04, 0x14},
                      WriteCase{"testStart", [] { return SetTestMode(1) ? 1 : -1; }, 0x3F, 1},
                      WriteCase{"testEnd", [] { return SetTestMode(2) ? 1 : -1; }, 0x3F, 2}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// --- frames and touches ------------------------------------------------------------

struct FrameCase {
    SimProduct product;
    std::uint8_t frame;
    int reports;
    // Counts of a device the program does not know: its status read fails
    // but the counts are kept and shape the frames.
    std::optional<SimElectrodes> electrodes = std::nullopt;
};

class FrameBlocks : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBlocks, FetchesWholeReportsAndDecodesThePattern)
{
    const FrameCase c = GetParam();
    // config.electrodes overrides the product's counts only when set; simElectrodes(config) gives
    // the counts the simulator actually uses.
    SimConfig config = product(c.product);
    config.electrodes = c.electrodes;
    resetWorld(config);
    // With custom counts, the status read fails as an unknown product but stores the counts.
    ASSERT_EQ(ReadStatus(), c.electrodes ? -1 : 1);
    ASSERT_EQ(state().rxChannelsR, simElectrodes(config).rxR);
    simController().clearTransferLog();
    // 0xEE marks bytes the read never wrote, so the check at offset reports * 64 catches a write
    // past the last block.
    std::memset(state().rawFrame, 0xEE, sizeof state().rawFrame);

    ASSERT_EQ(ReadFrame(c.frame), 1);
    EXPECT_EQ(simController().setFeatureCount(), 1);
    // reports is the frame size rounded up to 64-byte blocks. KVM raw is 24 * 48 = 1152 bytes, or
    // 18 blocks. KVM threshold is 25 * 50 = 1250 bytes, or 20 blocks. KVB raw is 142 * 80 = 11360
    // bytes, or 178 blocks.
    EXPECT_EQ(simController().getFeatureCount(), c.reports);
    EXPECT_EQ(state().rawFrame[c.reports * 64], 0xEE) << "nothing written past the last block";

    const ControllerState &s = state();
    if (c.frame == kFrameRaw) {
        // A raw frame is txChannels rows of rxChannels bytes, which the simulator fills with (7t +
        // 3r + 40) mod 256.
        for (int t = 0; t < s.txChannels; ++t)
            for (int r = 0; r < s.rxChannels; ++r)
                ASSERT_EQ(s.rawFrame[t * s.rxChannels + r], (7 * t + 3 * r + 40) % 256)
                    << "t=" << t << " r=" << r;
    } else {
        // A threshold frame has one row more than the TX channels and rxChannelsR + 2 columns. The
        // first row and both edge columns are zero, and inner cells are signed bytes from -3 to
        // 22.
        const int row = s.rxChannelsR + 2;
        for (int t = 0; t <= s.txChannels; ++t)
            for (int r = 0; r < row; ++r) {
                const bool border = t == 0 || r == 0 || r == row - 1;
                const int want = border ? 0 : ((t + 2 * r) % 26) - 3;
                ASSERT_EQ(static_cast<std::int8_t>(s.rawFrame[t * row + r]), want)
                    << "t=" << t << " r=" << r;
            }
    }
}

// KVA raw is 56 * 96 = 5376 bytes, or 84 blocks. KVB threshold is 143 * 82 = 11726 bytes, or 184
// blocks. The custom row is 25 * 42 = 1050 bytes, or 17 blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameBlocks,
                         ::testing::Values(FrameCase{SimProduct::KVM, kFrameRaw, 18},
                                           FrameCase{SimProduct::KVM, kFrameThreshold, 20},
                                           FrameCase{SimProduct::KVA, kFrameRaw, 84},
                                           FrameCase{SimProduct::KVB, kFrameRaw, 178},
                                           FrameCase{SimProduct::KVB, kFrameThreshold, 184},
                                           // 25 x 42 cells, not 25 x 50.
                                           FrameCase{SimProduct::KVM, kFrameThreshold, 17,
                                                     SimElectrodes{24, 48, 40}}));

TEST(Frames, NoStatusYetMeansAnEmptyFrame)
{
    resetWorld();
    // Before any status read the frame size comes out as zero: ReadFrame returns 1 and fetches
    // nothing.
    EXPECT_EQ(ReadFrame(kFrameRaw), 1);
    EXPECT_EQ(simController().getFeatureCount(), 0);
}

TEST(Frames, FrameLargerThanTheBufferIsRefusedWithoutATransfer)
{
    SimConfig config;
    // 255 in all three counts is no known product, so the read fails but stores counts that make a
    // frame too large for rawFrame.
    config.electrodes = SimElectrodes{255, 255, 255};
    resetWorld(config);
    EXPECT_EQ(ReadStatus(), -1); // unknown product, counts stored
    ASSERT_EQ(state().txChannels, 255);
    simController().clearTransferLog();
    EXPECT_EQ(ReadFrame(kFrameRaw), -1);
    EXPECT_EQ(ReadFrame(kFrameThreshold), -1);
    EXPECT_EQ(simController().setFeatureCount() + simController().getFeatureCount(), 0);

    // 234 x 255 x 1 byte = 59670 bytes: 933 blocks = 59712, still fits.
    state().txChannels = 234;
    EXPECT_EQ(ReadFrame(kFrameRaw), 1);
    // 235 x 255 = 59925 bytes, rounded up to 937 blocks = 59968: fits too;
    // 236 x 255 = 60180 does not.
    state().txChannels = 236;
    // 60180 bytes round to 941 blocks, or 60224 bytes, the smallest size here that is refused.
    EXPECT_EQ(ReadFrame(kFrameRaw), -1);
}

TEST(Frames, FailureInTheThirdBlockKeepsTheFirstTwo)
{
    resetWorld();
    ASSERT_EQ(ReadStatus(), 1);
    std::memset(state().rawFrame, 0xEE, sizeof state().rawFrame);
    const int calls = simController().setFeatureCount() + simController().getFeatureCount();
    // request, block 0, block 1, then block 2 fails
    simController().updateConfig([&](SimConfig &c) { c.failTransfer = calls + 4; });
    EXPECT_EQ(ReadFrame(kFrameRaw), -1);
    // The failed block closes the link like any other failed transfer.
    EXPECT_FALSE(link().isOpen());
    // Offset 127 is the last byte of block 1, cell t = 2, r = 31 of the 48-wide KVM frame (2 * 48
    // + 31 = 127). Offset 128, the first byte of block 2, keeps the marker.
    EXPECT_EQ(state().rawFrame[127], (7 * 2 + 3 * 31 + 40) % 256);
    EXPECT_EQ(state().rawFrame[128], 0xEE);
}

TEST(Touches, DecodesLittleEndianEntries)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    // Decoded from little-endian pairs, 0x1234 = 4660 and 0x0800 = 2048; 4095 is the largest
    // coordinate used.
    config.touches = {{0x1234, 0x0800}, {5, 4095}};
    resetWorld(config);
    ASSERT_EQ(ReadTouches(), 1);
    ASSERT_EQ(state().touchCount, 2);
    EXPECT_EQ(state().touchList[0].x, 4660);
    EXPECT_EQ(state().touchList[0].y, 2048);
    EXPECT_EQ(state().touchList[1].x, 5);
    EXPECT_EQ(state().touchList[1].y, 4095);
}

TEST(Touches, NoEntriesLeavesTheListAndHugeCountsAreBounded)
{
    SimConfig config;
    config.touchMode = SimTouchMode::Fixed;
    config.touches = {{100, 200}};
    resetWorld(config);
    ASSERT_EQ(ReadTouches(), 1);
    // With no touches reported, touchCount drops to 0 but touchList keeps the earlier entry.
    simController().updateConfig([](SimConfig &c) { c.touches.clear(); });
    ASSERT_EQ(ReadTouches(), 1);
    EXPECT_EQ(state().touchCount, 0);
    EXPECT_EQ(state().touchList[0].x, 100);

    simController().updateConfig([](SimConfig &c) {
        // With every byte 0xFF, the count is capped at 15 and each coordinate reads as -1, 0xFFFF
        // taken as signed. Entries from 15 on stay as cleared.
        c.replyOverride = [](std::uint8_t cmd, int, SimReport &reply) {
            if (cmd == 0x51)
                reply.fill(0xFF);
        };
    });
    std::memset(state().touchList, 0, sizeof state().touchList);
    ASSERT_EQ(ReadTouches(), 1);
    EXPECT_EQ(state().touchCount, 15);
    EXPECT_EQ(state().touchList[14].x, -1);
    EXPECT_EQ(state().touchList[15].x, 0) << "entries past one reply are untouched";
}

TEST(Calibration, ProgressAndStep)
{
    resetWorld();
    ASSERT_EQ(StartCalibration(), 1);
    ASSERT_EQ(ReadCalibration(), 1);
    EXPECT_EQ(state().calStep, 1);
    // Each further read raises progress by 10 while the step stays at 1.
    const int first = state().calProgress;
    ASSERT_EQ(ReadCalibration(), 1);
    EXPECT_EQ(state().calStep, 1);
    EXPECT_EQ(state().calProgress, first + 10);
}

// --- one user at a time ------------------------------------------------------------

TEST(Session, CommandsFromAnotherThreadFailAtOnceWhileTheLinkIsHeld)
{
    resetWorld();
    ASSERT_EQ(ReadStatus(), 1);
    simController().clearTransferLog();

    // The owner thread holds a Session on the link (second argument true) until release is set;
    // the main thread waits until held is true before issuing commands.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread owner([&] {
        ControllerLink::Session session(link(), true);
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    // While another thread holds the session, each command fails at once with no transfer.
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(WriteSettings(), -1);
    EXPECT_EQ(ReadFrame(kFrameRaw), -1);
    EXPECT_FALSE(SetTestMode(2));
    EXPECT_EQ(simController().setFeatureCount() + simController().getFeatureCount(), 0);
    EXPECT_TRUE(link().isOpen()) << "a busy link is not a broken link";
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    owner.join();
    // Once the owner has released and been joined, commands go through again.
    EXPECT_EQ(ReadStatus(), 1);
}

} // namespace
