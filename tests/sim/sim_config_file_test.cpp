/*
 * Checks how loadSimConfig turns a key=value file into a SimConfig: a missing file gives the
 * default device, each known key sets its field, and a value that cannot be used leaves that field
 * at its default. The fixture writes each case into a fresh temporary file and reads it back, so
 * cases share no state. expectDefaults is the single yardstick for the default device, reused by
 * the missing-file and bad-value tests.
 */
#include "sim/SimConfigFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class SimConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/ctrlsim-test-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    SimConfig load(const std::string &text)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        return loadSimConfig(path_);
    }

    std::string path_;
};

// Compares against a default-constructed SimConfig where the default is taken as given, and
// against literal numbers where the test pins the value itself, such as firmware 1.5 with 1.6 as
// the next one.
void expectDefaults(const SimConfig &c)
{
    const SimConfig d;
    EXPECT_EQ(c.product, d.product);
    EXPECT_EQ(c.mode, d.mode);
    EXPECT_FALSE(c.fixedLoader);
    EXPECT_EQ(c.fwMajor, 1);
    EXPECT_EQ(c.fwMinor, 5);
    EXPECT_EQ(c.nextFwMajor, 1);
    EXPECT_EQ(c.nextFwMinor, 6);
    EXPECT_EQ(c.id, d.id);
    EXPECT_EQ(c.uartMode, 1);
    EXPECT_EQ(c.touchPoints, 10);
    EXPECT_EQ(c.fps, 120);
    EXPECT_FALSE(c.loaderVersion.has_value());
    EXPECT_EQ(c.touchMode, SimTouchMode::None);
    EXPECT_EQ(c.brokenTx, -1);
    EXPECT_EQ(c.unplugAfterMs, -1);
    EXPECT_EQ(c.replugAfterMs, -1);
    EXPECT_EQ(c.latencyUs, 0);
}

TEST_F(SimConfigFile, MissingFileGivesTheDefaultDevice)
{
    // The path lies under a folder that does not exist, so the loader must cope with a file it
    // cannot open.
    expectDefaults(loadSimConfig("/nonexistent/dir/ctrlsim.conf"));
    EXPECT_FALSE(loadSimConfig("/nonexistent/dir/ctrlsim.conf").keepRequestLog)
        << "a simulated program keeps no requests nobody asked for";
    // With no SIM_LOADER_VERSION key, the loader text comes from the product.
    EXPECT_EQ(simLoaderVersion(loadSimConfig("/nonexistent/dir/ctrlsim.conf")), "KVMR1.2018.11.14");
}

TEST_F(SimConfigFile, EveryKeyIsRead)
{
    // The file mixes lower-case keys and values, spaces around '=' and a CRLF line ending, all of
    // which must still be read.
    const SimConfig c = load("SIM_PRODUCT = kvb\n"
                             "sim_mode=loaderfixed\r\n"
                             "SIM_FIXED_LOADER=1\n"
                             "SIM_FIRMWARE=2.3\n"
                             "SIM_NEXT_FIRMWARE=2.4\n"
                             "SIM_ID=0123456789\n"
                             "SIM_UART=2\n"
                             "SIM_TOUCH_POINTS=5\n"
                             "SIM_FPS=200\n"
                             "SIM_LOADER_VERSION=KVBR1.2018.11.14\n"
                             "SIM_TOUCHES=100,200;4095,0\n"
                             "SIM_BROKEN_TX=141\n"
                             "SIM_UNPLUG_MS=5000\n"
                             "SIM_REPLUG_MS=8000\n"
                             "SIM_LATENCY_US=250\n"
                             "SIM_REQUEST_LOG=requests.log\n");
    EXPECT_EQ(c.product, SimProduct::KVB);
    EXPECT_EQ(c.mode, SimMode::LoaderFixed);
    EXPECT_TRUE(c.fixedLoader);
    EXPECT_EQ(c.fwMajor, 2);
    EXPECT_EQ(c.fwMinor, 3);
    EXPECT_EQ(c.nextFwMajor, 2);
    EXPECT_EQ(c.nextFwMinor, 4);
    EXPECT_EQ(c.id, "0123456789");
    EXPECT_EQ(c.uartMode, 2);
    EXPECT_EQ(c.touchPoints, 5);
    EXPECT_EQ(c.fps, 200);
    EXPECT_EQ(simLoaderVersion(c), "KVBR1.2018.11.14");
    EXPECT_EQ(c.touchMode, SimTouchMode::Fixed);
    EXPECT_EQ(c.touches, (std::vector<SimPoint>{{100, 200}, {4095, 0}}));
    EXPECT_EQ(c.brokenTx, 141);
    EXPECT_EQ(c.unplugAfterMs, 5000);
    EXPECT_EQ(c.replugAfterMs, 8000);
    EXPECT_EQ(c.latencyUs, 250);
    // Naming a request log file turns keepRequestLog on.
    EXPECT_TRUE(c.keepRequestLog);
}

TEST_F(SimConfigFile, MovingTouchAndProductDefaultLoaderText)
{
    // SIM_TOUCHES=moving picks the moving mode instead of a point list, and a KVA product with no
    // loader key gets KVA's own loader text.
    const SimConfig c = load("SIM_TOUCHES=moving\nSIM_PRODUCT=KVA\nSIM_MODE=loader\n");
    EXPECT_EQ(c.touchMode, SimTouchMode::Moving);
    EXPECT_EQ(c.mode, SimMode::Loader);
    EXPECT_EQ(simLoaderVersion(c), "KVAR1.2018.11.14");
}

// Every one of these values is unusable and must leave the default.
class BadValue : public SimConfigFile, public ::testing::WithParamInterface<std::string> {};

// Each value is written alone, so the field it names must still compare equal to the defaults
// afterwards.
TEST_P(BadValue, FallsBackToTheDefault)
{
    expectDefaults(load(GetParam() + "\n"));
}

// Values here are out of range (SIM_FPS=256, or a coordinate of 4096 where 4095 is accepted
// above), malformed (firmware without a minor part or with three parts, a touch without both
// coordinates, 1.5 for a whole number), unknown names, empty, or as large as 99999999999
// microseconds.
INSTANTIATE_TEST_SUITE_P(
    Keys, BadValue,
    ::testing::Values("SIM_PRODUCT=KVX", "SIM_MODE=bootloader", "SIM_FIXED_LOADER=yes", "SIM_FIRMWARE=1",
                      "SIM_FIRMWARE=1.x", "SIM_FIRMWARE=-1.5", "SIM_FIRMWARE=200.1", "SIM_NEXT_FIRMWARE=1.6.1",
                      "SIM_ID=1234abcd", "SIM_ID=", "SIM_UART=-1", "SIM_TOUCH_POINTS=ten", "SIM_FPS=256",
                      "SIM_TOUCHES=100;200", "SIM_TOUCHES=100,4096", "SIM_TOUCHES=1,2;x,y", "SIM_BROKEN_TX=24",
                      "SIM_BROKEN_TX=-3", "SIM_UNPLUG_MS=soon", "SIM_REPLUG_MS=-1", "SIM_LATENCY_US=1.5",
                      "SIM_LATENCY_US=99999999999"));

}  // namespace
