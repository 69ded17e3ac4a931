/*
 * Tests the update client against the older server interface, with the simulated controller set up
 * as the older program's single product on a fixed loader. Each test starts from a freshly reset
 * world, reply scanner and test server, with a customer set, one successful status read and the
 * controller marked connected. The settings scope member points the client at the test server for
 * the fixture's lifetime. One test runs a version check and inspects the single request sent; the
 * other runs a full update and checks the link and the stored image.
 */
#include "link/ControllerLink.h"
#include "sharing/ControllerSnapshot.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/update/ServerEnvironment.h"
#include "update/ReplyScanner.h"
#include "update/UpdateCheckThread.h"
#include "update/UpdateThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

// The older program's single product, whose loader restarts under the
// loader identity that program knows.
SimConfig legacyController()
{
    SimConfig config;
    config.product = SimProduct::KVB;
    config.fixedLoader = true;
    config.loaderVersion = std::string("KVBR1.2018.11.14");
    return config;
}

class LegacyServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetWorld(legacyController());
        resetReplyScanner();
        testServer().clearReceived();
        testServer().setStalling(false);
        testServer().setStatus(200);
        ControllerState::instance().customer = "_shop";
        // The status read must succeed so the controller state reflects the simulated device
        // before any check or update reads it.
        ASSERT_EQ(ReadStatus(), 1);
        ControllerState::instance().connected = 1;
    }
    // As a member, this scope is built with the fixture, before SetUp runs, so the settings
    // already apply during SetUp.
    ServerSettingsScope scope_{std::map<std::string, std::string>{
        {"FW_SERVER_HOST", testServer().host()}, {"FW_SERVER_CA_FILE", testServer().caFile()}}};
};

TEST_F(LegacyServerTest, CheckAsksTheOlderInterfaceByFirmwareName)
{
    testServer().setReply("VERSION", R"({"ver":"1.6"})");
    UpdateCheckThread check;
    // The check works on a snapshot of the state as SetUp left it.
    check.check(snapshotOf(ControllerState::instance()));
    check.join();
    EXPECT_EQ(check.verdict(), StatusNewFirmware);
    const auto received = testServer().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/vlerptest/?q=kvfirmware/jsonget_r2");
    EXPECT_EQ(received[0].body,
              "USERNAME:kvfmdownload,PASSWORD:Hn1eSkc4SqPa8CbJ,REQ:VERSION,PRO:KVBR1_shop,PCBID:ffff");
}

TEST_F(LegacyServerTest, UpdateKeepsTheLinkOpenAfterwards)
{
    const auto firmware = patternBytes(8000, 2);
    // The image with its trailer is sent as text in the reply's data field.
    testServer().setReply("FIRMWARE",
                          "{\"data\":\"" + imageText(imageWithTrailer(firmware)) + "\"}");
    UpdateThread update;
    update.start();
    update.join();

    EXPECT_EQ(ControllerState::instance().updateStatus, StatusUpdated);
    EXPECT_TRUE(ControllerLink::instance().isOpen());
    const auto received = testServer().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body,
              "USERNAME:kvfmdownload,PASSWORD:Hn1eSkc4SqPa8CbJ,REQ:FIRMWARE,PRO:KVBR1_shop,PCBID:ffff");
    const auto stored = simController().storedImage();
    // Only the leading firmware bytes are compared, since the stored image may be longer.
    ASSERT_GE(stored.size(), firmware.size());
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), stored.begin()));
}

} // namespace
