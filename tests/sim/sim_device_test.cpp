/*
 * Exercises the simulated HID device through SimController, either by calling its HID-like methods
 * directly or through SimHost, which must `open()` successfully before `send`, `fetch`, `query` or
 * `stream` work. The tests cover four areas. Enumeration checks which collections are listed, in
 * what order and under which identity. The status-block tests check that the 0x50 reply decodes
 * back to the configured values. The write tests check that each command changes both the stored
 * settings and the status block. The touch-area and transport tests cover pixel scaling onto
 * 0..4095, and how requests and replies pair up and are logged and counted. Each parameterized
 * suite pairs a `PrintTo` overload with a name lambda, so failures and test names show the case's
 * `name` field.
 */
#include "tests/sim/SimHost.h"

#include <gtest/gtest.h>

#include <set>
#include <ostream>
#include <string>

namespace {

// ---- enumeration -----------------------------------------------------------

struct IdentityCase {
    // Printed by PrintTo and used as the gtest parameter name, so it may hold only letters, digits
    // and underscores.
    const char *name;
    SimMode mode;
    std::uint16_t appVendor, appProduct;
    // Equals the app identity in application mode; in both loader modes the vendor is kept and the
    // product is replaced, 0x3003 becoming 0x5002 or 0x5001.
    std::uint16_t vendor, product;  // expected on the wire
};

// gtest finds this overload by argument-dependent lookup and prints the case name instead of a
// byte dump in failure messages.
void PrintTo(const IdentityCase &c, std::ostream *os) { *os << c.name; }

class Enumeration : public ::testing::TestWithParam<IdentityCase> {};

// Every mode must list exactly two interfaces: the digitizer (page 0x0D, usage 4) first and the
// vendor collection (0xFF00, usage 1) second, each with distinct paths and the expected vendor and
// product.
TEST_P(Enumeration, DigitizerFirstVendorSecondWithTheModesIdentity)
{
    const IdentityCase &c = GetParam();
    SimConfig config;
    config.mode = c.mode;
    config.appVendorId = c.appVendor;
    config.appProductId = c.appProduct;
    SimController sim(config);

    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(sim.listInterfaces(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0].path, list[1].path);
    // Indexed by list position, so the order of the listing is checked as well as its contents.
    const std::uint16_t pages[] = {0x0D, 0xFF00};
    const std::uint16_t usages[] = {4, 1};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].vendorId, c.vendor);
        EXPECT_EQ(list[i].productId, c.product);
        EXPECT_EQ(list[i].usagePage, pages[i]);
        EXPECT_EQ(list[i].usage, usages[i]);

        // The query path tells the same as the listing.
        const HidHandle q = sim.openForQuery(list[i].path);
        ASSERT_NE(q, kInvalidHid);
        std::uint16_t vid = 0, pid = 0, page = 0, usage = 0;
        ASSERT_TRUE(sim.readAttributes(q, vid, pid));
        ASSERT_TRUE(sim.readTopLevelUsage(q, page, usage));
        EXPECT_EQ(vid, c.vendor);
        EXPECT_EQ(pid, c.product);
        EXPECT_EQ(page, pages[i]);
        EXPECT_EQ(usage, usages[i]);
        sim.close(q);
    }
    // Every query handle opened in the loop was closed, so a leak in the simulator's handle
    // bookkeeping shows up here as a nonzero count.
    EXPECT_EQ(sim.openHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Enumeration,
    ::testing::Values(IdentityCase{"application", SimMode::Application, 0x0547, 0x3003, 0x0547, 0x3003},
                      IdentityCase{"application_other_vendor", SimMode::Application, 0x1101, 0x0010, 0x1101, 0x0010},
                      IdentityCase{"loader", SimMode::Loader, 0x0547, 0x3003, 0x0547, 0x5002},
                      IdentityCase{"loader_fixed", SimMode::LoaderFixed, 0x0547, 0x3003, 0x0547, 0x5001}),
    [](const auto &info) { return std::string(info.param.name); });

// With both flags set the listing grows to four entries: the pen collection (0x0D, usage 1) at
// index 1, an entry with an empty path at index 2 that cannot be opened, and the vendor collection
// last.
TEST(SimEnumeration, PenCollectionAndPathlessEntryComeBeforeTheVendorCollection)
{
    SimConfig config;
    config.penCollection = true;
    config.pathlessEntry = true;
    SimController sim(config);
    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(sim.listInterfaces(list));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].usagePage, 0x0D);
    EXPECT_EQ(list[1].usage, 1);
    EXPECT_EQ(list[1].vendorId, 0x0547);
    EXPECT_EQ(list[1].productId, 0x3003);
    EXPECT_TRUE(list[2].path.empty());
    EXPECT_EQ(list[3].usagePage, 0xFF00);
    EXPECT_EQ(list[3].usage, 1);
    EXPECT_EQ(sim.openForQuery(list[2].path), kInvalidHid);

    // The pen collection answers queries but carries no report 3.
    const HidHandle q = sim.openForQuery(list[1].path);
    std::uint16_t page = 0, usage = 0;
    ASSERT_TRUE(sim.readTopLevelUsage(q, page, usage));
    EXPECT_EQ(page, 0x0D);
    EXPECT_EQ(usage, 1);
    sim.close(q);
    const HidHandle pen = sim.openReadWrite(list[1].path);
    ASSERT_NE(pen, kInvalidHid);
    // The pen handle is read-write but refuses the request, because only the vendor collection
    // carries report 3.
    const SimReport status = SimHost::request(0x50);
    EXPECT_FALSE(sim.setFeature(pen, status.data(), 64));
    // SimHost must still find the vendor collection behind the extra entries; tx 24 is what the
    // default configuration reports.
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    EXPECT_EQ(decodeStatus(host.query(0x50)).tx, 24);
}

// Without the vendor collection only the digitizer is listed, and SimHost::open fails because it
// has no collection to send feature reports on.
TEST(SimEnumeration, WithoutVendorCollectionOnlyTheDigitizerIsThere)
{
    SimConfig config;
    config.noVendorCollection = true;
    SimController sim(config);
    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(sim.listInterfaces(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].usagePage, 0x0D);
    SimHost host(sim);
    EXPECT_FALSE(host.open());
}

// setFeature succeeds only on a read-write handle to the vendor collection, with exactly 64 bytes
// and report id 3 in byte 0. getFeature has the same rules and returns the number of bytes filled,
// 0 on any refusal, including an unknown handle value.
TEST(SimEnumeration, FeatureReportsTravelOnlyOnTheVendorCollectionsReadWriteHandle)
{
    SimController sim;
    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(sim.listInterfaces(list));
    const SimReport status = SimHost::request(0x50);
    SimReport reply{};
    reply[0] = 3;

    const HidHandle digitizer = sim.openReadWrite(list[0].path);
    const HidHandle queryOnly = sim.openForQuery(list[1].path);
    const HidHandle vendor = sim.openReadWrite(list[1].path);
    EXPECT_FALSE(sim.setFeature(digitizer, status.data(), 64));
    EXPECT_FALSE(sim.setFeature(queryOnly, status.data(), 64));
    // One byte short is refused, so the length must be exactly 64.
    EXPECT_FALSE(sim.setFeature(vendor, status.data(), 63));
    SimReport wrongId = status;
    wrongId[0] = 2;
    EXPECT_FALSE(sim.setFeature(vendor, wrongId.data(), 64));
    ASSERT_TRUE(sim.setFeature(vendor, status.data(), 64));
    // Even after a valid set on the vendor handle, the digitizer handle still yields nothing.
    EXPECT_EQ(sim.getFeature(digitizer, reply.data(), 64), 0u);
    reply[0] = 0;  // a get-feature must name report 3
    EXPECT_EQ(sim.getFeature(vendor, reply.data(), 64), 0u);
    reply[0] = 3;
    EXPECT_EQ(sim.getFeature(vendor, reply.data(), 64), 64u);
    EXPECT_EQ(sim.getFeature(12345, reply.data(), 64), 0u);
}

// ---- status block ----------------------------------------------------------

struct StatusCase {
    const char *name;
    // Held by value, so each case carries its own complete configuration.
    SimConfig config;
};

void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.name; }

// Only the product differs from a default SimConfig, so every other expected value is a default.
SimConfig productConfig(SimProduct product)
{
    SimConfig c;
    c.product = product;
    return c;
}

// Sets every field away from the defaults so that a decoder echoing defaults fails. rxR is 79,
// where the same product's table gives 80, and edgeEnable is 0 while the edge values are nonzero.
SimConfig unusualConfig()
{
    SimConfig c;
    c.product = SimProduct::KVB;
    c.electrodes = SimElectrodes{142, 80, 79};
    c.fwMajor = 2;
    c.fwMinor = 17;
    c.touchPoints = 5;
    c.fps = 200;
    c.uartMode = 3;
    c.settings.threshold = 250;
    c.settings.filter = 2;
    c.settings.layout = 'S';
    c.settings.foilSize = 300;
    c.settings.edgeEnable = 0;
    c.settings.edgeLeft = 100;
    c.settings.edgeRight = 0;
    c.settings.edgeTop = 55;
    c.settings.edgeBottom = 99;
    c.settings.touchEnable = 0;
    c.settings.areaMode = 1;
    c.settings.areaLeft = 1;
    c.settings.areaRight = 4000;
    c.settings.areaTop = 256;
    c.settings.areaBottom = 4095;
    return c;
}

class StatusBlock : public ::testing::TestWithParam<StatusCase> {};

// Queries 0x50 through the host and decodes it; the electrode counts expected come from
// simElectrodes(c), not straight from the config, so product defaults apply where the config
// leaves them.
TEST_P(StatusBlock, DecodesToTheDevicesValues)
{
    const SimConfig &c = GetParam().config;
    SimController sim(c);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    const SimReport raw = host.query(0x50);
    const DecodedStatus s = decodeStatus(raw);
    const SimElectrodes e = simElectrodes(c);

    EXPECT_EQ(s.fwMajor, c.fwMajor);
    EXPECT_EQ(s.fwMinor, c.fwMinor);
    EXPECT_EQ(s.touchPoints, c.touchPoints);
    EXPECT_EQ(s.tx, e.tx);
    EXPECT_EQ(s.rx, e.rx);
    EXPECT_EQ(s.rxR, e.rxR);
    // The counts must not travel in the clear.
    EXPECT_NE(raw[3], e.tx);
    EXPECT_NE(raw[4], e.rx);
    EXPECT_EQ(s.usbEnabled, c.settings.touchEnable);
    EXPECT_EQ(s.threshold, c.settings.threshold);
    EXPECT_EQ(s.fps, c.fps);
    // No frame has been streamed before the query, so the ready flag must read 0.
    EXPECT_EQ(s.frameReady, 0);
    EXPECT_EQ(s.foilSize, c.settings.foilSize);
    EXPECT_EQ(s.areaMode, c.settings.areaMode);
    EXPECT_EQ(s.areaLeft, c.settings.areaLeft);
    EXPECT_EQ(s.areaRight, c.settings.areaRight);
    EXPECT_EQ(s.areaTop, c.settings.areaTop);
    EXPECT_EQ(s.areaBottom, c.settings.areaBottom);
    EXPECT_EQ(s.layout, c.settings.layout);
    EXPECT_EQ(s.filter, c.settings.filter);
    EXPECT_EQ(s.uart, c.uartMode);
    // Same order as DecodedStatus::edges: enable, left, right, top, bottom.
    const int edges[] = {c.settings.edgeEnable, c.settings.edgeLeft, c.settings.edgeRight, c.settings.edgeTop,
                         c.settings.edgeBottom};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.edges[i], edges[i]) << "edge " << i;
}

INSTANTIATE_TEST_SUITE_P(Devices, StatusBlock,
                         ::testing::Values(StatusCase{"KVM", productConfig(SimProduct::KVM)},
                                           StatusCase{"KVA", productConfig(SimProduct::KVA)},
                                           StatusCase{"KVB", productConfig(SimProduct::KVB)},
                                           StatusCase{"unknown_product_other_values", unusualConfig()}),
                         [](const auto &info) { return std::string(info.param.name); });

// The first row's 24 and 48 are the counts the default configuration shows elsewhere in these
// tests.
TEST(SimStatus, ProductCountsAreTheKnownOnes)
{
    EXPECT_EQ(simElectrodes(productConfig(SimProduct::KVM)), (SimElectrodes{24, 48, 48}));
    EXPECT_EQ(simElectrodes(productConfig(SimProduct::KVA)), (SimElectrodes{56, 96, 96}));
    EXPECT_EQ(simElectrodes(productConfig(SimProduct::KVB)), (SimElectrodes{142, 80, 80}));
}

// ---- writes ----------------------------------------------------------------

struct WriteCase {
    const char *name;
    SimReport request;
    // Receives a copy of the default settings and turns it into what the command should leave
    // behind.
    std::function<void(SimSettings &)> expect;  // applied to the defaults
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class Writes : public ::testing::TestWithParam<WriteCase> {};

// One write through the host must change both sim.settings() and the status block read back
// afterwards. A write that updates only one of them fails here.
TEST_P(Writes, ChangeTheDeviceAndItsStatusBlock)
{
    SimController sim;
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.send(GetParam().request));

    SimSettings want = SimConfig{}.settings;
    GetParam().expect(want);
    const SimSettings got = sim.settings();
    EXPECT_EQ(got.filter, want.filter);
    EXPECT_EQ(got.layout, want.layout);
    EXPECT_EQ(got.foilSize, want.foilSize);
    EXPECT_EQ(got.threshold, want.threshold);
    EXPECT_EQ(got.edgeEnable, want.edgeEnable);
    EXPECT_EQ(got.edgeLeft, want.edgeLeft);
    EXPECT_EQ(got.edgeRight, want.edgeRight);
    EXPECT_EQ(got.edgeTop, want.edgeTop);
    EXPECT_EQ(got.edgeBottom, want.edgeBottom);
    EXPECT_EQ(got.touchEnable, want.touchEnable);
    EXPECT_EQ(got.areaMode, want.areaMode);
    EXPECT_EQ(got.testMode, want.testMode);

    const DecodedStatus s = decodeStatus(host.query(0x50));
    EXPECT_EQ(s.filter, want.filter);
    EXPECT_EQ(s.layout, want.layout);
    EXPECT_EQ(s.foilSize, want.foilSize);
    EXPECT_EQ(s.threshold, want.threshold);
    // The status block carries touch enable as 0 or 1 only.
    EXPECT_EQ(s.usbEnabled, want.touchEnable ? 1 : 0);
    EXPECT_EQ(s.areaMode, want.areaMode);
    EXPECT_EQ(s.edges[0], want.edgeEnable);
    EXPECT_EQ(s.edges[4], want.edgeBottom);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Writes,
    ::testing::Values(
        WriteCase{"touch_enable_off", SimHost::request(0x01, {0}), [](SimSettings &s) { s.touchEnable = 0; }},
        WriteCase{"threshold", SimHost::request(0x04, {200}), [](SimSettings &s) { s.threshold = 200; }},
        WriteCase{"area_mode", SimHost::request(0x05, {1}), [](SimSettings &s) { s.areaMode = 1; }},
        WriteCase{"test_mode", SimHost::request(0x3F, {1}), [](SimSettings &s) { s.testMode = 1; }},
        WriteCase{"write_settings",
                  SimHost::request(0x0F, {0x02, 0x53, 0x01, 0x2C, 0x01, 0x14, 0x1E, 0x28, 0x32}),
                  [](SimSettings &s) {
                      // The payload order follows from these values: filter, layout, foil size low
                      // byte then high (0x2C + 0x01 × 256 = 300), edge enable, then left, right,
                      // top, bottom.
                      s.filter = 2;
                      s.layout = 'S';
                      s.foilSize = 300;
                      s.edgeEnable = 1;
                      s.edgeLeft = 20;
                      s.edgeRight = 30;
                      s.edgeTop = 40;
                      s.edgeBottom = 50;
                  }},
        // The older program sends the filter alone; the device takes the
        // rest of the report as it comes.
        WriteCase{"write_settings_filter_only", SimHost::request(0x0F, {0x02}),
                  [](SimSettings &s) {
                      // The bytes after the filter arrive as zero, so each later field is stored
                      // as 0.
                      s.filter = 2;
                      s.layout = 0;
                      s.foilSize = 0;
                      s.edgeEnable = s.edgeLeft = s.edgeRight = s.edgeTop = s.edgeBottom = 0;
                  }},
        WriteCase{"unknown_command_changes_nothing", SimHost::request(0x77, {9, 9, 9}), [](SimSettings &) {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- touch area ------------------------------------------------------------

// The program reads an area value back as v * screen / 4095, truncated.
int readBack(int v, int screen) { return v * screen / 4095; }

// Builds command 0x03 from a mode byte followed by width, height, left, right, top and bottom as
// big-endian 16-bit values; 1920, for example, becomes 0x07, 0x80. The casts keep only the low 16
// bits.
SimReport areaRequest(int mode, int width, int height, int left, int right, int top, int bottom)
{
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(mode)};
    for (int v : {width, height, left, right, top, bottom}) {
        payload.push_back(static_cast<std::uint8_t>(v >> 8));
        payload.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return SimHost::request(0x03, payload);
}

class AreaRounding : public ::testing::TestWithParam<int> {};

// For every pixel from 0 to the screen size, the value stored on the 0..4095 scale must read back
// to the same pixel. For 540 of 1080, storing 2048 reads back 2048 × 1080 / 4095 = 540.13, so 540.
// Storing 2047 would read back 539.86, truncated to 539.
TEST_P(AreaRounding, EveryPixelReadsBackUnchanged)
{
    const int screen = GetParam();
    SimController sim;
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    for (int px = 0; px <= screen; ++px) {
        // Width and height both carry the pixel, so both axes are checked.
        ASSERT_TRUE(host.send(areaRequest(1, screen, screen, px, screen - px, px, screen - px)));
        const DecodedStatus s = decodeStatus(host.query(0x50));
        ASSERT_EQ(readBack(s.areaLeft, screen), px) << "screen " << screen;
        ASSERT_EQ(readBack(s.areaRight, screen), screen - px) << "screen " << screen;
        ASSERT_EQ(readBack(s.areaTop, screen), px) << "screen " << screen;
        ASSERT_EQ(readBack(s.areaBottom, screen), screen - px) << "screen " << screen;
    }
}

// 1 is the smallest screen, where only 0 and 4095 occur; 4095 makes the scale one-to-one.
INSTANTIATE_TEST_SUITE_P(Screens, AreaRounding, ::testing::Values(1, 768, 1080, 1366, 1920, 2160, 4095));

// With zero width and height the mode is still stored, but left and right stay at 0 and 4095, the
// values the previous request left.
TEST(SimArea, StoresModeAndScaledEdgesKeepsAreaWithoutScreenSize)
{
    SimController sim;
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.send(areaRequest(1, 1920, 1080, 0, 1920, 540, 1080)));
    SimSettings s = sim.settings();
    EXPECT_EQ(s.areaMode, 1);
    EXPECT_EQ(s.areaLeft, 0);
    EXPECT_EQ(s.areaRight, 4095);
    EXPECT_EQ(s.areaTop, 2048);  // 540 * 4095 / 1080 = 2047.5, up
    EXPECT_EQ(s.areaBottom, 4095);

    // Pixels beyond the screen stop at the edge of the scale.
    ASSERT_TRUE(host.send(areaRequest(0, 100, 100, 0, 65535, 0, 200)));
    s = sim.settings();
    EXPECT_EQ(s.areaMode, 0);
    EXPECT_EQ(s.areaRight, 4095);
    EXPECT_EQ(s.areaBottom, 4095);

    ASSERT_TRUE(host.send(areaRequest(1, 0, 0, 10, 20, 30, 40)));
    s = sim.settings();
    EXPECT_EQ(s.areaMode, 1);
    EXPECT_EQ(s.areaLeft, 0);
    EXPECT_EQ(s.areaRight, 4095);
}

// ---- transport -------------------------------------------------------------

TEST(SimTransport, AReplyAnswersTheLastRequestAndEveryRequestIsLogged)
{
    // 0x50 and then 0x57 are sent, so the fetch answers 0x57. The ID reply starts with a length
    // byte equal to the digit count plus one: 8 digits give 9.
    SimConfig config;
    config.id = "12345678";
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.send(0x50));
    ASSERT_TRUE(host.send(0x57));
    SimReport reply{};
    ASSERT_TRUE(host.fetch(reply));
    EXPECT_EQ(reply[0], 9);
    // Reading it as a C string relies on the zero byte after the digits; the 10-digit test below
    // checks that byte explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&reply[1])), "12345678");
    // Asked again, it answers the same request again.
    ASSERT_TRUE(host.fetch(reply));
    EXPECT_EQ(reply[0], 9);
    // A write has nothing to say.
    ASSERT_TRUE(host.send(0x04, {40}));
    ASSERT_TRUE(host.fetch(reply));
    EXPECT_EQ(reply, SimReport{});

    // Every set-feature report is logged in order, and each fetch counts as one get, so three
    // sends and three fetches give 3 and 3. clearTransferLog empties the log and resets both
    // counters.
    const std::vector<SimReport> log = sim.setFeatureLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], SimHost::request(0x50));
    EXPECT_EQ(log[1], SimHost::request(0x57));
    EXPECT_EQ(log[2], SimHost::request(0x04, {40}));
    EXPECT_EQ(sim.setFeatureCount(), 3);
    EXPECT_EQ(sim.getFeatureCount(), 3);

    sim.clearTransferLog();
    EXPECT_TRUE(sim.setFeatureLog().empty());
    EXPECT_EQ(sim.setFeatureCount(), 0);
    EXPECT_EQ(sim.getFeatureCount(), 0);
}

// A streaming view sends a request for every frame; the simulator keeps
// them only when its description asks, while the counters count either way.
class RequestLog : public ::testing::TestWithParam<bool> {};

TEST_P(RequestLog, KeepsStreamedRequestsOnlyWhenAsked)
{
    const bool keep = GetParam();
    SimConfig config;
    config.keepRequestLog = keep;
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    constexpr int kFrames = 50;
    // 24 × 48 / 64 + 1 = 18 + 1 = 19 reports per frame. Each stream call counts as one set and 19
    // gets, so 50 frames make 50 sets and 950 gets.
    const int blocks = 24 * 48 / 64 + 1;
    for (int i = 0; i < kFrames; ++i)
        host.stream('S', blocks);
    EXPECT_EQ(sim.setFeatureCount(), kFrames);
    EXPECT_EQ(sim.getFeatureCount(), kFrames * blocks);
    const std::vector<SimReport> log = sim.setFeatureLog();
    if (keep) {
        ASSERT_EQ(log.size(), static_cast<std::size_t>(kFrames));
        EXPECT_EQ(log.front(), SimHost::request('S'));
        EXPECT_EQ(log.back(), SimHost::request('S'));
    } else {
        EXPECT_TRUE(log.empty()) << log.size() << " requests kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, RequestLog, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "kept" : "not_kept"; });

// Ten digits give length byte 11, with the digits in bytes 1 to 10 and zero in byte 11.
TEST(SimTransport, IdAndSerialCarryTheDigitsInTheirForms)
{
    SimConfig config;
    config.id = "9876543210";
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());

    const SimReport id = host.query(0x57);
    EXPECT_EQ(id[0], 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&id[1]), 10), "9876543210");
    EXPECT_EQ(id[11], 0);

    // The serial reply differs on the wire: byte 0 is 11 XOR 0x5A and byte 1 is '9' XOR 0x5A.
    // After serialPlain on all 64 bytes, padding included, it equals the ID reply.
    SimReport serial = host.query(0x5B);
    EXPECT_EQ(serial[0], 11 ^ 0x5A);
    EXPECT_EQ(serial[1], '9' ^ 0x5A);
    for (auto &b : serial)
        b = serialPlain(b);
    EXPECT_EQ(serial, id);
}

}  // namespace
