/*
 * Drives two simulated controllers through one SimBench and checks that interface lists, lock
 * paths, handles and feature reports reach the controller that a path or handle belongs to. It
 * also pins the decimal id arithmetic of simIdPlus and the SIM_CONTROLLERS key of the simulator's
 * config file. Controllers are built with unit numbers and ids one apart, as loadSimConfigs builds
 * them, so the bench can tell them apart. The key tests write a scratch file for each case and
 * read it back through loadSimConfigs.
 */
#include "sim/SimBench.h"
#include "sim/SimConfigFile.h"
#include "tests/sim/SimHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Unit k gets the default id advanced by k, so unit 0 keeps the default id and unit 1 gets the
// next number.
SimConfig unit(int k)
{
    SimConfig config;
    config.unit = k;
    config.id = simIdPlus(config.id, k);
    return config;
}

// Returns the path of the first vendor collection (usage page 0xFF00) at or after index from, or
// an empty string if there is none; starting at 2 reaches the second controller only while the
// bench lists each controller's two collections in turn.
std::string vendorPathOf(const std::vector<HidInterfaceInfo> &list, std::size_t from)
{
    for (std::size_t i = from; i < list.size(); ++i) {
        if (list[i].usagePage == 0xFF00)
            return list[i].path;
    }
    return {};
}

// Two controllers behind one backend: each call reaches the controller whose
// interface it names, and only that one.
TEST(SimBench, SendsEachCallToTheControllerItNames)
{
    SimController first(unit(0));
    SimController second(unit(1));
    SimBench bench({&first, &second});

    std::vector<HidInterfaceInfo> list;
    ASSERT_TRUE(bench.listInterfaces(list));
    ASSERT_EQ(list.size(), 4u) << "two collections each";
    const std::string firstVendor = vendorPathOf(list, 0);
    const std::string secondVendor = vendorPathOf(list, 2);
    ASSERT_NE(firstVendor, secondVendor);
    EXPECT_NE(bench.lockPath(firstVendor), bench.lockPath(secondVendor));
    EXPECT_EQ(bench.lockPath(secondVendor), second.lockPath(secondVendor));

    // Each controller numbers its handles from 1: the bench must not mix them.
    const HidHandle a = bench.openReadWrite(firstVendor);
    const HidHandle b = bench.openReadWrite(secondVendor);
    ASSERT_NE(a, kInvalidHid);
    ASSERT_NE(b, kInvalidHid);
    ASSERT_NE(a, b);
    // A test-drive request (command 0x3F, payload 1) sent on handle b must change only the second
    // controller's testMode.
    const SimReport testDrive = SimHost::request(0x3F, {1});
    ASSERT_TRUE(bench.setFeature(b, testDrive.data(), testDrive.size()));
    EXPECT_EQ(second.settings().testMode, 1);
    EXPECT_EQ(first.settings().testMode, 0) << "the first controller heard it";
    EXPECT_EQ(first.setFeatureCount(), 0);

    // Byte 0 names report 3, as SimHost::fetch does, before the read goes through the bench.
    SimReport reply{};
    reply[0] = 3;
    EXPECT_EQ(bench.getFeature(b, reply.data(), reply.size()), reply.size());
    EXPECT_EQ(second.getFeatureCount(), 1);
    EXPECT_EQ(first.getFeatureCount(), 0);

    // Closing b releases only the second controller's handle; a stays open on the first, and b is
    // refused from then on.
    bench.close(b);
    EXPECT_EQ(second.openHandleCount(), 0);
    EXPECT_EQ(first.openHandleCount(), 1);
    EXPECT_FALSE(bench.setFeature(b, testDrive.data(), testDrive.size())) << "a closed handle";
    // A path that no controller lists is refused with kInvalidHid.
    EXPECT_EQ(bench.openReadWrite("sim://elsewhere/1/col02"), kInvalidHid);
    EXPECT_EQ(bench.lastError(), 2);
}

TEST(SimIdPlus, CarriesAcrossDigits)
{
    // simIdPlus adds in decimal with carries: 79 + 1 gives 80, 99 + 1 grows to 100, and 0098 + 15
    // keeps its width as 0113.
    EXPECT_EQ(simIdPlus("12345678", 0), "12345678");
    EXPECT_EQ(simIdPlus("12345678", 1), "12345679");
    EXPECT_EQ(simIdPlus("12345679", 1), "12345680");
    EXPECT_EQ(simIdPlus("99", 1), "100");
    EXPECT_EQ(simIdPlus("0098", 15), "0113");
}

class SimControllersKey : public ::testing::Test {
protected:
    // mkstemp creates an empty, uniquely named file; its descriptor is closed at once because load
    // reopens the path by name for each case.
    void SetUp() override
    {
        char name[] = "/tmp/ctrlsim-bench-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::vector<SimConfig> load(const std::string &text)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        return loadSimConfigs(path_);
    }

    std::string path_;
};

TEST_F(SimControllersKey, AttachesControllersAlikeButForTheId)
{
    // Three controllers share every key, and only unit and id differ, with ids counting up from
    // SIM_ID 19.
    const std::vector<SimConfig> configs = load("SIM_CONTROLLERS=3\nSIM_ID=19\nSIM_PRODUCT=KVB\n");
    ASSERT_EQ(configs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(configs[k].unit, k);
        EXPECT_EQ(configs[k].product, SimProduct::KVB);
    }
    EXPECT_EQ(configs[0].id, "19");
    EXPECT_EQ(configs[1].id, "20");
    EXPECT_EQ(configs[2].id, "21");
}

TEST_F(SimControllersKey, UnusableCountsGiveOne)
{
    // An absent key, zero, 17 and a non-number each give a single controller with the default id
    // and unit 0.
    for (const char *text : {"", "SIM_CONTROLLERS=0\n", "SIM_CONTROLLERS=17\n", "SIM_CONTROLLERS=two\n"}) {
        const std::vector<SimConfig> configs = load(text);
        ASSERT_EQ(configs.size(), 1u) << text;
        EXPECT_EQ(configs[0].id, SimConfig{}.id);
        EXPECT_EQ(configs[0].unit, 0);
    }
}

}  // namespace
