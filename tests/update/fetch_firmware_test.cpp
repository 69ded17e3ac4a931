/*
 * Tests fetchFirmware and decodeServerText against the shared HTTPS test server, with the
 * simulator reset as a loader. Before each test, the fixture points the server settings at the
 * server's localhost name and authority, clears the request log and returns the server to plain
 * 200 replies. Table cases feed image texts of chosen lengths and faults, then check the result,
 * updateStatus, updateDetail and the decoded bytes. Further tests cover the site marker setting,
 * the request body, decoding of odd spacing against a plain reimplementation, and unreachable,
 * slow and unidentified cases.
 */
#include "link/ControllerState.h"
#include "sim/SimBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/update/ServerEnvironment.h"
#include "update/FetchFirmware.h"
#include "update/ReplyScanner.h"
#include "update/ServerSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Wraps text in the JSON object the server replies with, without any escaping, so text must
// contain no quotes or backslashes.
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
        // Status and detail start as StatusUsbError and 0; because the success cases expect those
        // same values afterwards, they show that a successful fetch leaves them untouched.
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
    // goodText(k) holds k+32 bytes, marker and checksum included, and so 3(k+32)-1 characters.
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
    // Only successful cases check the image: its length and bytes must equal the filler alone,
    // without marker or checksum.
    if (GetParam().result > 0) {
        ASSERT_EQ(state.firmwareLength, GetParam().firmwareBytes);
        const auto expected = patternBytes(GetParam().firmwareBytes);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), state.firmwareImage));
    }
}

// A text of n bytes is 3n-1 characters: 3×6827-1 = 20480 and 3×122539-1 = 367616 are the two
// bounds. 6826 bytes give 20477 characters, and two padding spaces make 20479, one short. Firmware
// counts subtract the 32 trailer bytes.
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
                      // Byte 8003 is marker byte 3 and falls in checksum slot 8003 mod 16 = 3, so
                      // flipping the same bit in checksum byte 3 keeps the XOR sum right.
                      bytes[8000 + 16 + 3] ^= 0x40;
                      return imageText(bytes);
                  },
                  -1, StatusNetworkError, 11, 0},
        FetchCase{"ChecksumWrong",
                  [] {
                      auto bytes = imageWithTrailer(patternBytes(8000));
                      // Byte 100 feeds checksum slot 4, which then no longer matches.
                      bytes[100] ^= 1;
                      return imageText(bytes);
                  },
                  -1, StatusNetworkError, 11, 0},
        FetchCase{"LowerCaseHex",
                  [] {
                      std::string text = goodText(8000);
                      // Only the hex letters change, so this is a correct image in lower case, and
                      // the fetch must still refuse it.
                      std::transform(text.begin(), text.end(), text.begin(),
                                     [](unsigned char c) { return std::tolower(c); });
                      return text;
                  },
                  -1, StatusNetworkError, 11, 0},
        FetchCase{"ShorterThanTrailer", [] { return imageText(patternBytes(31)); }, -1,
                  StatusNetworkError, 11, 0},
        FetchCase{"Empty", [] { return std::string(); }, -1, StatusNetworkError, 11, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct MarkerCase {
    const char *name;
    std::string setting; // FW_IMAGE_MARKER; empty: not in the file
    bool siteMarkerInForce;
    bool complaint; // a diagnostic line about the setting
};

void PrintTo(const MarkerCase &c, std::ostream *out) { *out << c.name; }

class ImageMarkerTest : public FetchFirmwareTest,
                        public ::testing::WithParamInterface<MarkerCase> {};

// The marker is the firmware server's, set per site; a text that is no
// marker leaves the built-in placeholder in force and says so.
TEST_P(ImageMarkerTest, TrailerIsCheckedAgainstTheConfiguredMarker)
{
    std::map<std::string, std::string> settings = {{"FW_SERVER_HOST", testServer().host()},
                                                   {"FW_SERVER_CA_FILE", testServer().caFile()}};
    if (!GetParam().setting.empty())
        settings["FW_IMAGE_MARKER"] = GetParam().setting;
    ServerSettingsScope scope(settings);
    // The same 16 bytes that the SiteMarker setting spells in hex.
    const std::vector<unsigned char> siteMarker = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    ControllerState &state = ControllerState::instance();

    testServer().setReply("FIRMWARE",
                          dataReply(imageText(imageWithTrailer(patternBytes(7000), siteMarker))));
    // A text ending in the site marker passes only when the setting took effect; otherwise it
    // fails with StatusNetworkError and detail 11.
    EXPECT_EQ(fetchFirmware(state), GetParam().siteMarkerInForce ? 1 : -1);
    if (!GetParam().siteMarkerInForce) {
        EXPECT_EQ(state.updateStatus, StatusNetworkError);
        EXPECT_EQ(state.updateDetail, 11);
    }

    state.updateStatus = StatusUsbError;
    state.updateDetail = 0;
    testServer().setReply("FIRMWARE", dataReply(goodText(7000)));
    // The same kind of image with the placeholder marker is accepted exactly when the site marker
    // is not in force, so every case passes one fetch and fails the other.
    EXPECT_EQ(fetchFirmware(state), GetParam().siteMarkerInForce ? -1 : 1);

    const auto &lines = capturedDiagLines();
    // Any captured diagnostic line naming FW_IMAGE_MARKER counts as the complaint; an absent
    // setting must produce none.
    const bool complained = std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find("FW_IMAGE_MARKER") != std::string::npos;
    });
    EXPECT_EQ(complained, GetParam().complaint);
}

// Exactly 32 hex digits are accepted, in upper or lower case. Thirty or thirty-four digits, a
// non-hex letter, or spaces between pairs leave the placeholder in force and produce a complaint.
INSTANTIATE_TEST_SUITE_P(
    Settings, ImageMarkerTest,
    ::testing::Values(
        MarkerCase{"SiteMarker", "00112233445566778899AABBCCDDEEFF", true, false},
        MarkerCase{"LowerCaseDigits", "00112233445566778899aabbccddeeff", true, false},
        MarkerCase{"Absent", "", false, false},
        MarkerCase{"ThirtyDigits", "00112233445566778899AABBCCDDEE", false, true},
        MarkerCase{"ThirtyFourDigits", "00112233445566778899AABBCCDDEEFF00", false, true},
        MarkerCase{"NotHex", "00112233445566778899AABBCCDDEEFG", false, true},
        MarkerCase{"Spaced", "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF", false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FetchFirmwareTest, AsksForTheLoadersProduct)
{
    // The customer set here appears as the suffix of FIRMWARENAME in the body of the single
    // request.
    ControllerState::instance().customer = "SHOP";
    testServer().setReply("FIRMWARE", dataReply(goodText(7000)));
    ASSERT_EQ(fetchFirmware(ControllerState::instance()), 1);
    const auto received = testServer().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body,
              "USERNAME:kvfmdownload,PASSWORD:Hn1eSkc4SqPa8CbJ,REQ:FIRMWARE,PRODUCTLINE:KVM,"
              "PRODUCTRELEASE:R1,FIRMWARENAME:KVMR1_SHOP,PCBID:ffff");
}

TEST_F(FetchFirmwareTest, DecodingToleratesOddSpacing)
{
    // Leading spaces are skipped and only a number's low 8 bits are kept;
    // after each number the decoder moves three places and on to a digit.
    ControllerState &state = ControllerState::instance();
    // Position 2 gives 7. Position 4 reads 1AB and keeps AB, 8 gives 0F, 11 gives 00, and 14 reads
    // 12345 and keeps 45. Three places on, position 17 reads 45 again, and position 20 is past the
    // end, so there are six bytes.
    const std::string text = "  7 1AB 0F 00 12345";
    std::copy(text.begin(), text.end(), state.serverText);
    state.serverTextLength = static_cast<int>(text.size());
    ASSERT_EQ(decodeServerText(state), 6);
    const std::vector<int> expected = {0x07, 0xAB, 0x0F, 0x00, 0x45, 0x45};
    EXPECT_EQ(std::vector<int>(state.firmwareImage, state.firmwareImage + 6), expected);
}

// How an image text has always been read, written the plain way: at each
// position the whole number that starts there (spaces skipped, every hex
// digit that follows), of which the low 8 bits count; then three places on
// and forward to the next digit.
std::vector<int> decodedTheSlowWay(const std::string &text)
{
    auto digit = [](char c) {
        // Only 0-9 and upper-case A-F count as digits here; lower-case letters, tabs and dots end
        // a number.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::vector<int> bytes;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t q = p;
        while (q < text.size() && text[q] == ' ')
            ++q;
        unsigned long long value = 0;
        for (; q < text.size() && digit(text[q]) >= 0; ++q)
            value = (value * 16 + static_cast<unsigned>(digit(text[q]))) % 256;
        // A byte is pushed even when no digit follows: "x 12" gives 0 at position 0 and 2 at
        // position 3.
        bytes.push_back(static_cast<int>(value));
        p += 3;
        while (p < text.size() && digit(text[p]) < 0)
            ++p;
    }
    return bytes;
}

TEST_F(FetchFirmwareTest, DecodingMatchesTheNumberAtEveryThirdPosition)
{
    std::vector<std::string> texts = {
        "", " ", "   ", "A", "AB", "ABC", "ABCD", "ABCDE", "ABCDEF0", "0A 1B 2C",
        "  7 1AB 0F 00 12345", "1 2 3 4", "12  34   56", "1.2", ".5", "x 12",
        "1234567890ABCDEF 1 23 456 7890 ABCDE", "A B C D E F", "AB\tCD 12", "9 ", "123 ",
        std::string(3001, 'F'), std::string(3000, '7') + " 12 " + std::string(2999, 'C'),
    };
    // Runs of every length up to nine between one to three spaces, mixed.
    unsigned x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int n = 0; n < 40; ++n) {
        std::string text;
        while (text.size() < 600) {
            // For even n, runs may touch with no space between them; for odd n, one to three
            // spaces come before each run.
            text.append(next() % 3 + (n % 2), ' ');
            for (unsigned run = next() % 10; run > 0; --run)
                text += "0123456789ABCDEF"[next() % 16];
        }
        texts.push_back(text);
    }

    ControllerState &state = ControllerState::instance();
    for (const std::string &text : texts) {
        std::copy(text.begin(), text.end(), state.serverText);
        state.serverTextLength = static_cast<int>(text.size());
        const int count = decodeServerText(state);
        EXPECT_EQ(std::vector<int>(state.firmwareImage, state.firmwareImage + count),
                  decodedTheSlowWay(text))
            << '"' << text.substr(0, 80) << '"';
        EXPECT_EQ(state.firmwareLength, count);
    }
}

TEST_F(FetchFirmwareTest, UnreachableServerIsANetworkError)
{
    // The expected detail here is 10, where the image faults in the table expect 11.
    ServerSettingsScope unreachable(std::map<std::string, std::string>{{"FW_SERVER_HOST", "127.0.0.1:1"}});
    ControllerState &state = ControllerState::instance();
    EXPECT_EQ(fetchFirmware(state), -1);
    EXPECT_EQ(state.updateStatus, StatusNetworkError);
    EXPECT_EQ(state.updateDetail, 10);
}

TEST_F(FetchFirmwareTest, TricklingServerEndsTheDownloadAtItsLimit)
{
    StallLimits limits = stallLimits();
    limits.imageLimitMs = 1000; // the version check's limit stays long
    setStallLimits(limits);
    // Five seconds at 20 bytes a second, well above the low-speed limit.
    testServer().setReply("FIRMWARE", std::string(80, ' ') + dataReply("00 11 22"));
    testServer().setTrickling(20);
    ControllerState &state = ControllerState::instance();
    // The one-second image limit ends the download well before the roughly five seconds the reply
    // would take, with the same detail 10 as an unreachable server.
    EXPECT_EQ(fetchFirmware(state), -1);
    EXPECT_EQ(state.updateStatus, StatusNetworkError);
    EXPECT_EQ(state.updateDetail, 10);
    testServer().setStalling(false);
}

TEST_F(FetchFirmwareTest, UnidentifiedProductAsksNoServer)
{
    SimConfig gone = kvmLoader();
    gone.startUnplugged = true;
    // With the loader unplugged, the fetch stops with StatusProductError before any request
    // reaches the server.
    resetWorld(gone);
    ControllerState &state = ControllerState::instance();
    state.updateStatus = StatusUsbError;
    EXPECT_EQ(fetchFirmware(state), -1);
    EXPECT_EQ(state.updateStatus, StatusProductError);
    EXPECT_EQ(state.updateDetail, 0);
    EXPECT_TRUE(testServer().received().empty());
}

} // namespace
