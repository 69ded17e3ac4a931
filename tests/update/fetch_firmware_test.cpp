#include "link/ControllerState.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/update/ServerEnvironment.h"
#include "update/FetchFirmware.h"
#include "update/ReplyScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

std::string dataReply(const std::string &text) { return "{\"data\":\"" + text + "\"}"; }

SimConfig kvmLoader()
{
    SimConfig config;
    config.mode = SimMode::Loader;
    return config;
}

class FetchFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetWorld(kvmLoader());
        resetReplyScanner();
        testServer().clearReceived();
        testServer().setStalling(false);
        testServer().setStatus(200);
        ControllerState::instance().updateStatus = StatusUsbError;
        ControllerState::instance().updateDetail = 0;
    }
    ServerSettingsScope scope_{{{"FW_SERVER_HOST", testServer().host()},
                                {"FW_SERVER_CA_FILE", testServer().caFile()}}};
};

struct FetchCase {
    const char *name;
    std::function<std::string()> text; // the "data" string
    int result;
    int status;
    int detail;
    int firmwareBytes; // expected firmwareLength on success
};

// n firmware bytes and the trailer, as the server writes them.
std::string goodText(int firmwareBytes)
{
    return imageText(imageWithTrailer(patternBytes(firmwareBytes)));
}

class FetchOutcomeTest : public FetchFirmwareTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchOutcomeTest, DecodesChecksAndReports)
{
    const std::string text = GetParam().text();
    testServer().setReply("FIRMWARE", dataReply(text));
    ControllerState &state = ControllerState::instance();

    EXPECT_EQ(fetchFirmware(state), GetParam().result);
    EXPECT_EQ(state.updateStatus, GetParam().status);
    EXPECT_EQ(state.updateDetail, GetParam().detail);
    if (GetParam().result > 0) {
        ASSERT_EQ(state.firmwareLength, GetParam().firmwareBytes);
        const auto expected = patternBytes(GetParam().firmwareBytes);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), state.firmwareImage));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, FetchOutcomeTest,
    ::testing::Values(
        // 6827 bytes are 20,480 characters: the shortest text accepted.
        FetchCase{"ShortestText", [] { return goodText(6827 - 32); }, 1, StatusUsbError, 0,
                  6827 - 32},
        FetchCase{"OneCharacterShort", [] { return goodText(6826 - 32) + "  "; }, -1,
                  StatusSizeError, 1, 0},
        // 122,539 bytes are 367,616 characters: the longest accepted.
        FetchCase{"LongestText", [] { return goodText(122539 - 32); }, 1, StatusUsbError, 0,
                  122539 - 32},
        FetchCase{"TooLongWithGoodTrailer", [] { return goodText(122540 - 32); }, -1,
                  StatusSizeError, 1, 0},
        FetchCase{"BeyondTheTextStore", [] { return goodText(123500 - 32); }, -1,
                  StatusSizeError, 1, 0},
        FetchCase{"MarkerWrong",
                  [] {
                      auto bytes = imageWithTrailer(patternBytes(8000));
                      // Keep the checksum right so only the marker is at fault.
                      bytes[8000 + 3] ^= 0x40;
                      bytes[8000 + 16 + 3] ^= 0x40;
                      return imageText(bytes);
                  },
                  -1, StatusNetworkError, 11, 0},
        FetchCase{"ChecksumWrong",
                  [] {
                      auto bytes = imageWithTrailer(patternBytes(8000));
                      bytes[100] ^= 1;
                      return imageText(bytes);
                  },
                  -1, StatusNetworkError, 11, 0},
        FetchCase{"LowerCaseHex",
                  [] {
                      std::string text = goodText(8000);
                      std::transform(text.begin(), text.end(), text.begin(),
                                     [](unsigned char c) { return std::tolower(c); });
                      return text;
                  },
                  -1, StatusNetworkError, 11, 0},
        FetchCase{"ShorterThanTrailer", [] { return imageText(patternBytes(31)); }, -1,
                  StatusNetworkError, 11, 0},
        FetchCase{"Empty", [] { return std::string(); }, -1, StatusNetworkError, 11, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FetchFirmwareTest, AsksForTheLoadersProduct)
{
    ControllerState::instance().customer = "SHOP";
    testServer().setReply("FIRMWARE", dataReply(goodText(7000)));
    ASSERT_EQ(fetchFirmware(ControllerState::instance()), 1);
    const auto received = testServer().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body,
              "USERNAME:kvfmdownload,PASSWORD:Hn4rTbw8ZsEk2LmY,REQ:FIRMWARE,PRODUCTLINE:KVM,"
              "PRODUCTRELEASE:R1,FIRMWARENAME:KVMR1_SHOP,PCBID:ffff");
}

TEST_F(FetchFirmwareTest, DecodingToleratesOddSpacing)
{
    // Leading spaces are skipped and only a number's low 8 bits are kept;
    // after each number the decoder moves three places and on to a digit.
    ControllerState &state = ControllerState::instance();
    const std::string text = "  7 1AB 0F 00 12345";
    std::copy(text.begin(), text.end(), state.serverText);
    state.serverTextLength = static_cast<int>(text.size());
    ASSERT_EQ(decodeServerText(state), 6);
    const std::vector<int> expected = {0x07, 0xAB, 0x0F, 0x00, 0x45, 0x45};
    EXPECT_EQ(std::vector<int>(state.firmwareImage, state.firmwareImage + 6), expected);
}

TEST_F(FetchFirmwareTest, UnreachableServerIsANetworkError)
{
    ServerSettingsScope unreachable(std::map<std::string, std::string>{{"FW_SERVER_HOST", "127.0.0.1:1"}});
    ControllerState &state = ControllerState::instance();
    EXPECT_EQ(fetchFirmware(state), -1);
    EXPECT_EQ(state.updateStatus, StatusNetworkError);
    EXPECT_EQ(state.updateDetail, 10);
}

TEST_F(FetchFirmwareTest, UnidentifiedProductAsksNoServer)
{
    SimConfig gone = kvmLoader();
    gone.startUnplugged = true;
    resetWorld(gone);
    ControllerState &state = ControllerState::instance();
    state.updateStatus = StatusUsbError;
    EXPECT_EQ(fetchFirmware(state), -1);
    EXPECT_EQ(state.updateStatus, StatusProductError);
    EXPECT_EQ(state.updateDetail, 0);
    EXPECT_TRUE(testServer().received().empty());
}

} // namespace
