// The legacy program's protocol forms against the simulated controller.
#include "link/LegacyKinds.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "link/LegacyCustomer.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/EndlessFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

// Shorthand for the shared ControllerState singleton; every test reads the legacy commands'
// results from it after the call returns.
ControllerState &state() { return ControllerState::instance(); }

// Default simulator settings with only the product set to KVB, the one product the legacy status
// read accepts.
SimConfig kvb()
{
    SimConfig c;
    c.product = SimProduct::KVB;
    return c;
}

// Builds a reply hook that touches only replies to `command` and passes every other command's
// reply through unchanged.
SimReplyHook replaceReply(std::uint8_t command, std::vector<std::uint8_t> bytes)
{
    // Captures `command` and `bytes` by value, so the hook stays valid after this call returns and
    // it is stored in a SimConfig.
    return [=](std::uint8_t cmd, int, SimReport &reply) {
        if (cmd != command)
            return;
        // Zeroing first means bytes past the given ones read as 0 rather than as leftovers of the
        // simulator's own reply; at most 64 bytes are copied.
        reply.fill(0);
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 64), reply.begin());
    };
}

// Gives the string's bytes with no terminator; a zero after them comes only from a reply that was
// zero-filled first.
std::vector<std::uint8_t> text(const std::string &s) { return {s.begin(), s.end()}; }

// One row of the identity table: the ids and mode the simulator is given, the kind that opening
// the link must record, and the gtest name suffix.
struct IdentityCase {
    const char *name;
    std::uint16_t vendor, product;
    SimMode mode;
    std::uint8_t kind;
};

class LegacyIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Each row checks the kind recorded after opening, and that the two predicates are true exactly
// for LegacyKindApplication and LegacyKindLoader, so no other kind passes as either.
TEST_P(LegacyIdentity, OnlyTheApplicationAndTheFixedLoaderAreKnown)
{
    const IdentityCase c = GetParam();
    SimConfig config = kvb();
    config.mode = c.mode;
    config.appVendorId = c.vendor;
    config.appProductId = c.product;
    resetWorld(config);
    ControllerLink::instance().ensureOpen();
    EXPECT_EQ(state().kind, c.kind);
    EXPECT_EQ(isApplicationKind(c.kind), c.kind == LegacyKindApplication);
    EXPECT_EQ(isLoaderKind(c.kind), c.kind == LegacyKindLoader);
}

// Plain Loader mode and an unknown product id must both leave KindNone, while the fixed loader
// mode with the application ids is recognised.
INSTANTIATE_TEST_SUITE_P(
    Table, LegacyIdentity,
    ::testing::Values(IdentityCase{"app", 0x0547, 0x3003, SimMode::Application, 10},
                      IdentityCase{"app2", 0x1101, 0x0010, SimMode::Application, 10},
                      IdentityCase{"fixedLoader", 0x0547, 0x3003, SimMode::LoaderFixed, 9},
                      IdentityCase{"loader5002", 0x0547, 0x3003, SimMode::Loader, KindNone},
                      IdentityCase{"unknown", 0x0547, 0x5003, SimMode::Application, KindNone}),
    [](const ::testing::TestParamInfo<IdentityCase> &info) { return std::string(info.param.name); });

// After a successful open, the second line names the path of the interface at index 1. When the
// read-write open fails with an injected error number, only the first line appears and the number
// is not printed.
TEST(LegacyDiscovery, PrintsWhatItFoundAndNeverTheErrorNumber)
{
    resetWorld(kvb());
    ASSERT_TRUE(ControllerLink::instance().ensureOpen());
    std::vector<HidInterfaceInfo> list;
    simController().listInterfaces(list);
    // at(1) throws if the simulator lists fewer than two interfaces, so a changed interface list
    // fails here rather than reading past the end.
    EXPECT_EQ(capturedDiagLines(),
              (std::vector<std::string>{"Found the Device\n", "Found:" + list.at(1).path + "\n"}));

    resetWorld(kvb());
    simController().setOpenReadWriteFails(true, 13);
    EXPECT_FALSE(ControllerLink::instance().ensureOpen());
    EXPECT_EQ(capturedDiagLines(), std::vector<std::string>{"Found the Device\n"});
}

TEST(LegacyStatus, RecognisesOnlyTheOneProductAndNamesIt)
{
    resetWorld(kvb());
    // The customer suffix is set before the read; a recognised product's firmware name is KVBR1
    // followed by that suffix.
    state().customer = "_shop";
    ASSERT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().productCode, 3);
    EXPECT_EQ(state().firmwareName(), "KVBR1_shop");
    EXPECT_EQ(state().productLine, "") << "the legacy record has no product texts";

    // A known product is not renamed by the next read.
    state().customer.clear();
    ASSERT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().firmwareName(), "KVBR1_shop");

    // For KVM and KVA, ReadStatus returns -1 and leaves productCode at 0 and the firmware name
    // empty.
    for (SimProduct other : {SimProduct::KVM, SimProduct::KVA}) {
        SimConfig config;
        config.product = other;
        resetWorld(config);
        EXPECT_EQ(ReadStatus(), -1);
        EXPECT_EQ(state().productCode, 0);
        EXPECT_EQ(state().firmwareName(), "");
    }
}

// The newer settings fields get nonzero values in the simulator, yet after a legacy read only
// filter is taken and the others stay 0.
TEST(LegacyStatus, SettingsFieldsOfTheNewerBlockAreNotRead)
{
    SimConfig config = kvb();
    config.settings.foilSize = 300;
    config.settings.layout = 'S';
    config.settings.edgeLeft = 77;
    config.settings.filter = 2;
    resetWorld(config);
    ASSERT_EQ(ReadStatus(), 1);
    EXPECT_EQ(state().filter, 2);
    EXPECT_EQ(state().foilSize, 0);
    EXPECT_EQ(state().layout, 0);
    EXPECT_EQ(state().edgeLeft, 0);
}

// Only the request is checked, not ReadStatus's result: in fixed loader mode the last set-feature
// still carries 0x50 in byte 1.
TEST(LegacyStatus, TheLoaderIsAskedForItsStatusBlockToo)
{
    SimConfig config = kvb();
    config.mode = SimMode::LoaderFixed;
    resetWorld(config);
    ReadStatus();
    const auto log = simController().setFeatureLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()[1], 0x50);
}

// A version reply and a serial reply to inject, with the ReadVersion result expected from them.
struct VersionCase {
    const char *name;
    std::vector<std::uint8_t> versionReply;
    std::vector<std::uint8_t> serialReply; // empty: the simulator's own
    int result;
};

// Example for "12345678": length is 9, r[0] is 9, r[1..8] hold the digits and r[9] stays 0 as the
// terminator, or becomes '1' when terminate is false.
std::vector<std::uint8_t> scrambledSerial(const std::string &digits, bool terminate = true)
{
    std::vector<std::uint8_t> r(64, 0);
    const int length = static_cast<int>(digits.size()) + 1;
    r[0] = static_cast<std::uint8_t>(length);
    std::memcpy(r.data() + 1, digits.data(), digits.size());
    if (!terminate)
        r[static_cast<std::size_t>(length)] = '1';
    // Indices 0 to length+1 are XORed with 0x5A, one byte past the terminator, so that byte reads
    // as 0x5A while later ones stay 0.
    for (int i = 0; i <= length + 1; ++i)
        r[static_cast<std::size_t>(i)] ^= 0x5A;
    return r;
}

class LegacyVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(LegacyVersion, AcceptsTheExactLoaderTextOrAGoodSerial)
{
    const VersionCase c = GetParam();
    SimConfig config = kvb();
    config.mode = SimMode::LoaderFixed;
    const auto version = c.versionReply;
    const auto serial = c.serialReply;
    // Replies to 0x5D are zeroed and then given the version bytes, so an empty version vector
    // leaves an all-zero reply; replies to 0x5B are replaced only when a serial is given.
    config.replyOverride = [=](std::uint8_t cmd, int, SimReport &reply) {
        if (cmd == 0x5D) {
            reply.fill(0);
            std::copy(version.begin(), version.end(), reply.begin());
        }
        if (cmd == 0x5B && !serial.empty())
            std::copy(serial.begin(), serial.end(), reply.begin());
    };
    resetWorld(config);
    EXPECT_EQ(ReadVersion(), c.result);
    // A firmware name appears only on success; a -1 result leaves it empty.
    EXPECT_EQ(state().firmwareName(), c.result > 0 ? "KVBR1" : "");
}

// The version text must match byte for byte, so one changed digit or one extra character fails.
// With an all-zero version reply, the result rests on the serial's length, digits and terminator.
INSTANTIATE_TEST_SUITE_P(
    Replies, LegacyVersion,
    ::testing::Values(VersionCase{"loaderText", text("KVBR1.2018.11.14"), {}, 1},
                      VersionCase{"lastDigitChanged", text("KVBR1.2018.11.15"), {}, -1},
                      VersionCase{"longer", text("KVBR1.2018.11.140"), {}, -1},
                      VersionCase{"zerosGoodSerial", {}, scrambledSerial("12345678"), 1},
                      VersionCase{"zerosSimSerial", {}, {}, 1},
                      VersionCase{"zerosShortSerial", {}, scrambledSerial("123456"), -1},
                      // The length byte counts the terminator: 8 to 25 are taken.
                      VersionCase{"zerosSerialLength8", {}, scrambledSerial("1234567"), 1},
                      VersionCase{"zerosSerialLength25", {}, scrambledSerial(std::string(24, '4')),
                                  1},
                      VersionCase{"zerosSerialLength26", {}, scrambledSerial(std::string(25, '4')),
                                  -1},
                      VersionCase{"zerosLetterSerial", {}, scrambledSerial("1234a678"), -1},
                      VersionCase{"zerosUnterminated", {}, scrambledSerial("12345678", false), -1}),
    [](const ::testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

// The serial is a strict query: a lost request is as bad as a lost reply,
// since the reply would answer some earlier request.
TEST(LegacySerial, FailsAndDropsTheLinkWhenEitherTransferFails)
{
    // failTransfer is set to the transfers counted so far plus 1 or 2, so ReadSerial's first
    // transfer (the request) or second (the reply) fails.
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "set-feature" : "get-feature");
        resetWorld(kvb());
        // The status read opens the link first, so the injected failure lands inside ReadSerial
        // and there is an open link to drop.
        ASSERT_EQ(ReadStatus(), 1);
        const int before = simController().setFeatureCount() + simController().getFeatureCount();
        simController().updateConfig([&](SimConfig &c) { c.failTransfer = before + failing; });
        EXPECT_EQ(ReadSerial(), -1);
        EXPECT_FALSE(ControllerLink::instance().isOpen());
        // Dropping the link also closes the simulator's handle; none is left open.
        EXPECT_EQ(simController().openHandleCount(), 0);
    }
    // With no failure injected, the same steps succeed and the link stays open.
    resetWorld(kvb());
    ASSERT_EQ(ReadStatus(), 1);
    EXPECT_EQ(ReadSerial(), 1);
    EXPECT_TRUE(ControllerLink::instance().isOpen());
}

TEST(LegacyId, TheFormIsChecked)
{
    resetWorld(kvb());
    EXPECT_EQ(ReadId(), 1);
    EXPECT_EQ(controllerIdText(), kvb().id);

    SimConfig config = kvb();
    // The length byte 9 points at the terminator and eight characters come before it; only the 'x'
    // makes this reply wrong.
    config.replyOverride = replaceReply(0x57, {9, '1', '2', '3', 'x', '5', '6', '7', '8', 0});
    resetWorld(config);
    EXPECT_EQ(ReadId(), -1);
    EXPECT_EQ(controllerIdText(), "123x5678") << "the reply is kept either way";
}

// An identification reply of `length` (its terminator's place) with digits
// before the terminator: only the length can make it wrong.
std::vector<std::uint8_t> idReply(int length)
{
    // Example: idReply(8) is nine bytes {8, '7' x7, 0}, so the terminator sits at index 8 as the
    // length byte says.
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(length) + 1, '7');
    reply[0] = static_cast<std::uint8_t>(length);
    reply[static_cast<std::size_t>(length)] = 0;
    return reply;
}

TEST(LegacyId, LengthsFrom8To25AreTaken)
{
    // 7 and 26 lie just outside the accepted range of 8 to 25, the same bounds as the serial.
    for (const auto &[length, result] : {std::pair{7, -1}, {8, 1}, {25, 1}, {26, -1}}) {
        SimConfig config = kvb();
        config.replyOverride = replaceReply(0x57, idReply(length));
        resetWorld(config);
        EXPECT_EQ(ReadId(), result) << "length " << length;
    }
}

// The other settings fields are set but must not be sent: the report holds 3, 0x0F and the filter
// value, and every other byte is zero.
TEST(LegacyWrites, SettingsCarryTheFilterAlone)
{
    resetWorld(kvb());
    state().filter = 2;
    state().foilSize = 300;
    state().layout = 'S';
    state().edgeLeft = 9;
    ASSERT_EQ(WriteSettings(), 1);
    SimReport want{};
    want[0] = 3;
    want[1] = 0x0F;
    want[2] = 2;
    EXPECT_EQ(simController().setFeatureLog().back(), want);
}

// The text written to kvctrl.conf and the customer expected from it, including the leading
// underscore the reader adds.
struct CustomerCase {
    const char *name;
    std::string file;
    std::string customer;
};

class LegacyCustomer : public ::testing::TestWithParam<CustomerCase> {};

TEST_P(LegacyCustomer, ReadsTheLowerCaseKeyOnly)
{
    const CustomerCase c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.filePath("kvctrl.conf").toStdString();
    // The temporary stream is flushed and closed at the end of this statement, before
    // readLegacyCustomer opens the file.
    std::ofstream(path, std::ios::binary) << c.file;
    resetWorld(kvb());
    // Cleared after the reset, so a customer left from before cannot pass for one read from the
    // file.
    state().customer.clear();
    readLegacyCustomer(state(), path);
    EXPECT_EQ(state().customer, c.customer);
    EXPECT_EQ(legacyFirmwareNameFor(state().customer),
              c.customer.empty() ? "KVBR1" : "KVBR1" + c.customer);
}

// The key must be lowercase "customer" with only spaces before '='. Trailing spaces, commas and
// semicolons are cut, but a lone first character is kept. A blank value keeps the earlier one, the
// value is cut to 28 characters, and a 49-character line (9 + 40) is read while a 50-character one
// stops all further reading.
INSTANTIATE_TEST_SUITE_P(
    Lines, LegacyCustomer,
    ::testing::Values(
        CustomerCase{"spacesAndSemicolon", "customer = shop ;\n", "_shop"},
        CustomerCase{"crlf", "customer=shop\r\n", "_shop"},
        CustomerCase{"upperCaseKeyIgnored", "CUSTOMER = shop ;\n", ""},
        CustomerCase{"tabStaysInKey", "customer\t= shop\n", ""},
        CustomerCase{"commasAndSemicolons", "customer=a b,;, ;\n", "_a b"},
        CustomerCase{"firstCharacterKept", "customer=;\n", "_;"},
        CustomerCase{"emptyValueKeepsEarlier", "customer=one\ncustomer=  \n", "_one"},
        CustomerCase{"lastNonEmptyWins", "customer=one\nx\ncustomer=two\n", "_two"},
        CustomerCase{"cutTo28", "customer=" + std::string(35, 'c') + "\n",
                     "_" + std::string(28, 'c')},
        CustomerCase{"line49Read", "customer=" + std::string(40, 'd') + "\n",
                     "_" + std::string(28, 'd')},
        CustomerCase{"line50Ends", "customer=" + std::string(41, 'd') + "\ncustomer=late\n", ""},
        CustomerCase{"missingFile", "", ""}),
    [](const ::testing::TestParamInfo<CustomerCase> &info) { return std::string(info.param.name); });

// A file without line breaks (or a device given as the file) is not read to
// its end before the 49-character limit applies.
TEST(LegacyCustomerFile, ReadingStopsSoonAfterTheLimitOfAnEndlessLine)
{
    // The endless line follows a complete one; reading has to stop soon after the limit, taking
    // under 1 MiB of 32u << 20 bytes.
    EndlessFile endless("customer=shop\ncustomer=", 'x', 32u << 20);
    resetWorld(kvb());
    state().customer.clear();
    readLegacyCustomer(state(), endless.path());
    // The complete line before the endless one still counts.
    EXPECT_EQ(state().customer, "_shop");
    EXPECT_LT(endless.bytesTaken(), 1u << 20);
}

} // namespace
