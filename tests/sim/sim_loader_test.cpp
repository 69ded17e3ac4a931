/*
 * Walks the simulated device through its loader on the virtual clock. The host enters the loader
 * from the application with a report of 0x59 bytes and waits for the device to come back listed
 * under a loader product id. It then downloads an image in 60-byte blocks, reads it back with
 * 0x5A, copies it with 0x0D {3} and watches the progress byte on 0x5C, and restarts with 0x0D {4}.
 * The helpers build these requests and check the listing by product id. Further tests cover
 * delays, size limits, the return path through the loader, faults, ignored entry requests, version
 * texts and the serial in loader mode.
 */
#include "tests/sim/SimHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// Report id 3 followed by 63 bytes of 0x59; spoiling any one of them makes the device ignore the
// request.
SimReport enterLoaderRequest()
{
    SimReport r{};
    r.fill(0x59);
    r[0] = 3;
    return r;
}

// i × 37 + 11, kept to its low byte: 11, 48, 85, and so on. Because 37 is odd, any 256 consecutive
// bytes are all different, so a shifted or repeated block changes the data.
std::vector<std::uint8_t> testImage(std::size_t n)
{
    std::vector<std::uint8_t> image(n);
    for (std::size_t i = 0; i < n; ++i)
        image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return image;
}

// Header and 60-byte blocks, as the loader takes an image.
void download(SimHost &host, const std::vector<std::uint8_t> &image, std::uint32_t declaredLength)
{
    // Header 0x0B carries two zero bytes and then the declared length, least significant byte
    // first: 61 becomes 0x3D, 0, 0, 0 and 122881 becomes 0x01, 0xE0, 0x01, 0x00. Data blocks of
    // command 0x0C start at byte 4, and the last one is zero-padded. A failing ASSERT here returns
    // only from this helper.
    ASSERT_TRUE(host.send(0x0B, {0, 0, static_cast<std::uint8_t>(declaredLength), static_cast<std::uint8_t>(declaredLength >> 8),
                                 static_cast<std::uint8_t>(declaredLength >> 16),
                                 static_cast<std::uint8_t>(declaredLength >> 24)}));
    for (std::size_t at = 0; at < image.size(); at += 60) {
        SimReport block = SimHost::request(0x0C);
        for (std::size_t i = 0; i < 60 && at + i < image.size(); ++i)
            block[4 + i] = image[at + i];
        ASSERT_TRUE(host.send(block));
    }
}

std::string textOf(const SimReport &r)
{
    // strnlen stops at 64, so a reply without a zero byte still yields at most 64 characters.
    return std::string(reinterpret_cast<const char *>(r.data()), strnlen(reinterpret_cast<const char *>(r.data()), 64));
}

bool listedAs(SimController &sim, std::uint16_t productId)
{
    std::vector<HidInterfaceInfo> list;
    // The listing must hold exactly the two collections, and the second, the vendor collection,
    // must carry the given product id.
    return sim.listInterfaces(list) && list.size() == 2 && list[1].productId == productId;
}

bool nothingListed(SimController &sim)
{
    std::vector<HidInterfaceInfo> list;
    return sim.listInterfaces(list) && list.empty();
}

// ---- the whole cycle -------------------------------------------------------

class ProgrammingCycle : public ::testing::TestWithParam<bool> {};

// Entering the loader removes the application at once. The loader is listed 999 + 1 = 1000 ms
// later, as 0x5002, or 0x5001 with fixedLoader. After download, copy and restart, the application
// returns 1000 ms later reporting firmware 1.6.
TEST_P(ProgrammingCycle, LoaderTakesChecksAndStartsTheNewFirmware)
{
    const bool fixed = GetParam();
    const std::uint16_t loaderPid = fixed ? 0x5001 : 0x5002;
    SimConfig config;
    config.fixedLoader = fixed;
    SimController sim(config);
    sim.useVirtualClock(true);

    SimHost app(sim);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.send(enterLoaderRequest()));
    // The application is gone at once; its handle with it.
    SimReport reply{};
    EXPECT_FALSE(app.fetch(reply));
    EXPECT_TRUE(nothingListed(sim));
    sim.advanceClock(999);
    EXPECT_TRUE(nothingListed(sim));
    sim.advanceClock(1);
    ASSERT_TRUE(listedAs(sim, loaderPid));
    EXPECT_EQ(sim.mode(), fixed ? SimMode::LoaderFixed : SimMode::Loader);

    SimHost loader(sim);
    ASSERT_TRUE(loader.open());
    EXPECT_EQ(textOf(loader.query(0x5D)), "KVMR1.2018.11.14");

    // 61 bytes: two blocks down, one report back.
    const std::vector<std::uint8_t> image = testImage(61);
    download(loader, image, 61);
    EXPECT_EQ(sim.storedImage(), image);
    const std::vector<std::uint8_t> back = loader.stream(0x5A, 1);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
    // The single read-back report is zero past the 61 image bytes.
    EXPECT_EQ(back[61], 0);

    EXPECT_EQ(loader.query(0x5C)[0], 0);  // nothing copied yet
    ASSERT_TRUE(loader.send(0x0D, {3}));
    // Without copyMs the copy completes with no clock time passing, and the progress byte reads
    // 0x63.
    EXPECT_EQ(loader.query(0x5C)[0], 0x63);

    ASSERT_TRUE(loader.send(0x0D, {4}));
    EXPECT_TRUE(nothingListed(sim));
    sim.advanceClock(1000);
    ASSERT_TRUE(listedAs(sim, 0x3003));
    SimHost again(sim);
    ASSERT_TRUE(again.open());
    const DecodedStatus s = decodeStatus(again.query(0x50));
    // A restart without a copy leaves 1.5, so the copy is what raises the minor version to 6.
    EXPECT_EQ(s.fwMajor, 1);
    EXPECT_EQ(s.fwMinor, 6);
}

INSTANTIATE_TEST_SUITE_P(Loaders, ProgrammingCycle, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "fixed" : "asking"); });

TEST(SimLoader, FullSizeImageFitsOneByteMoreIsRefused)
{
    SimConfig config;
    config.mode = SimMode::Loader;
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());

    // 122880 bytes are 2048 blocks of 60 and read back as 1920 reports of 64. Declaring one byte
    // more is refused and also clears the image stored before.
    const std::vector<std::uint8_t> image = testImage(122880);
    download(host, image, 122880);
    EXPECT_EQ(sim.storedImage(), image);
    const std::vector<std::uint8_t> back = host.stream(0x5A, 1920);
    EXPECT_EQ(back, image);

    download(host, testImage(120), 122881);
    EXPECT_TRUE(sim.storedImage().empty());
}

TEST(SimLoader, RestartWithoutCopyKeepsTheOldFirmware)
{
    SimConfig config;
    config.mode = SimMode::Loader;
    SimController sim(config);
    sim.useVirtualClock(true);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    // A restart straight from the loader returns to the application after the default 1000 ms,
    // with the old firmware.
    ASSERT_TRUE(host.send(0x0D, {4}));
    sim.advanceClock(1000);
    EXPECT_EQ(sim.mode(), SimMode::Application);
    EXPECT_EQ(sim.firmwareMajor(), 1);
    EXPECT_EQ(sim.firmwareMinor(), 5);
}

TEST(SimLoader, RestartAndCopyTakeTheirTimeOnTheDevicesClock)
{
    // restartMs sets both the delay into the loader and the delay out of it. copyMs holds the
    // progress byte at 0 until 2500 ms have passed.
    SimConfig config;
    config.restartMs = 7000;
    config.copyMs = 2500;
    SimController sim(config);
    sim.useVirtualClock(true);
    SimHost app(sim);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.send(enterLoaderRequest()));
    sim.advanceClock(6999);
    EXPECT_TRUE(nothingListed(sim));
    sim.advanceClock(1);
    ASSERT_TRUE(listedAs(sim, 0x5002));

    SimHost loader(sim);
    ASSERT_TRUE(loader.open());
    download(loader, testImage(10), 10);
    ASSERT_TRUE(loader.send(0x0D, {3}));
    sim.advanceClock(2499);
    EXPECT_EQ(loader.query(0x5C)[0], 0);
    sim.advanceClock(1);
    EXPECT_EQ(loader.query(0x5C)[0], 0x63);

    ASSERT_TRUE(loader.send(0x0D, {4}));
    sim.advanceClock(6999);
    EXPECT_TRUE(nothingListed(sim));
    sim.advanceClock(1);
    EXPECT_TRUE(listedAs(sim, 0x3003));
}

// The way back through the loader: the loader is listed first, then the new
// firmware on a fresh enumeration, and the loader's handle dies with it.
TEST(SimLoader, ReturnThroughTheLoaderListsItFirst)
{
    SimConfig config;
    config.mode = SimMode::Loader;
    // After the restart the loader is listed first, then the application once loaderOnReturnMs has
    // passed from the loader's appearance: 2999 + 1 = 3000 ms.
    config.loaderOnReturnMs = 3000;
    SimController sim(config);
    sim.useVirtualClock(true);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    download(host, testImage(10), 10);
    ASSERT_TRUE(host.send(0x0D, {3}));
    ASSERT_TRUE(host.send(0x0D, {4}));
    sim.advanceClock(999);
    EXPECT_TRUE(nothingListed(sim));
    sim.advanceClock(1);
    ASSERT_TRUE(listedAs(sim, 0x5002));
    SimHost back(sim);
    ASSERT_TRUE(back.open());
    EXPECT_TRUE(back.send(0x5D));
    sim.advanceClock(2999);
    EXPECT_TRUE(listedAs(sim, 0x5002));
    sim.advanceClock(1);
    EXPECT_TRUE(listedAs(sim, 0x3003));
    EXPECT_EQ(sim.mode(), SimMode::Application);
    EXPECT_FALSE(back.send(0x50)) << "the loader's handle outlived its enumeration";
    // The copy before the restart is why the minor version is 6.
    EXPECT_EQ(sim.firmwareMinor(), 6);
}

// ---- faults of the loader path --------------------------------------------

TEST(SimLoaderFaults, CorruptedReadBackByte)
{
    SimConfig config;
    config.mode = SimMode::Loader;
    // Only byte 60 of the read-back differs, the first byte of the second report, while
    // storedImage stays intact. 130 bytes need 3 blocks down and 3 reports back.
    config.corruptReadBackIndex = 60;
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    const std::vector<std::uint8_t> image = testImage(130);
    download(host, image, 130);
    EXPECT_EQ(sim.storedImage(), image);
    const std::vector<std::uint8_t> back = host.stream(0x5A, 3);
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i == 60)
            EXPECT_NE(back[i], image[i]);
        else
            ASSERT_EQ(back[i], image[i]) << i;
    }
}

TEST(SimLoaderFaults, CopyNeverReportedDone)
{
    SimConfig config;
    config.mode = SimMode::Loader;
    // With neverCopyDone the progress byte stays 0 however often it is asked.
    config.neverCopyDone = true;
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    download(host, testImage(10), 10);
    ASSERT_TRUE(host.send(0x0D, {3}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(host.query(0x5C)[0], 0);
}

struct EnterLoaderCase {
    const char *name;
    bool stayInApplication;
    // Index of the byte zeroed in the enter request: 63 is the last byte and 2 an inner one.
    int spoiltByte;  // -1 none
};

void PrintTo(const EnterLoaderCase &c, std::ostream *os) { *os << c.name; }

class EnterLoaderIgnored : public ::testing::TestWithParam<EnterLoaderCase> {};

// Whether the request is spoiled or stayInApplication is set, the device still lists 0x3003 after
// 5000 ms and still answers with a status block.
TEST_P(EnterLoaderIgnored, DeviceStaysInItsApplication)
{
    SimConfig config;
    config.stayInApplication = GetParam().stayInApplication;
    SimController sim(config);
    sim.useVirtualClock(true);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    SimReport request = enterLoaderRequest();
    if (GetParam().spoiltByte >= 0)
        request[GetParam().spoiltByte] = 0;
    ASSERT_TRUE(host.send(request));
    sim.advanceClock(5000);
    EXPECT_TRUE(listedAs(sim, 0x3003));
    EXPECT_EQ(decodeStatus(host.query(0x50)).tx, 24);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnterLoaderIgnored,
                         ::testing::Values(EnterLoaderCase{"fault_stay_in_application", true, -1},
                                           EnterLoaderCase{"not_all_Y", false, 63},
                                           EnterLoaderCase{"Y_missing_at_byte_2", false, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- version texts ---------------------------------------------------------

struct VersionCase {
    const char *name;
    SimProduct product;
    SimMode mode;
    // nullopt lets the product's own text answer; an empty string makes the reply all zeros.
    std::optional<std::string> loaderVersion;
    std::string expected;  // empty: 64 zero bytes
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class VersionText : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionText, AnswersInItsMode)
{
    const VersionCase &c = GetParam();
    SimConfig config;
    config.product = c.product;
    config.mode = c.mode;
    config.loaderVersion = c.loaderVersion;
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    const SimReport reply = host.query(0x5D);
    if (c.expected.empty()) {
        EXPECT_EQ(reply, SimReport{});
    } else {
        EXPECT_EQ(textOf(reply), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionText,
    ::testing::Values(VersionCase{"KVM_loader", SimProduct::KVM, SimMode::Loader, std::nullopt, "KVMR1.2018.11.14"},
                      VersionCase{"KVA_loader", SimProduct::KVA, SimMode::Loader, std::nullopt, "KVAR1.2018.11.14"},
                      VersionCase{"KVB_loader", SimProduct::KVB, SimMode::Loader, std::nullopt, "KVBR2.2018.11.14"},
                      VersionCase{"configured_fixed_loader", SimProduct::KVB, SimMode::LoaderFixed,
                                  std::string("KVBR1.2018.11.14"), "KVBR1.2018.11.14"},
                      VersionCase{"silent_loader", SimProduct::KVB, SimMode::LoaderFixed, std::string(), ""},
                      VersionCase{"application", SimProduct::KVA, SimMode::Application, std::nullopt, "KVAR1.1.5"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SimLoader, SerialAnswersInTheLoaderToo)
{
    // In the fixed loader the serial still decodes to the ID form: length byte 9, eight digits and
    // a zero in byte 9. The status query, in contrast, decodes to tx 0.
    SimConfig config;
    config.mode = SimMode::LoaderFixed;
    config.id = "12345678";
    SimController sim(config);
    SimHost host(sim);
    ASSERT_TRUE(host.open());
    SimReport serial = host.query(0x5B);
    for (auto &b : serial)
        b = serialPlain(b);
    EXPECT_EQ(serial[0], 9);
    EXPECT_EQ(textOf(serial).substr(1), "12345678");
    EXPECT_EQ(serial[9], 0);
    // The loader has no status block.
    EXPECT_EQ(decodeStatus(host.query(0x50)).tx, 0);
}

}  // namespace
