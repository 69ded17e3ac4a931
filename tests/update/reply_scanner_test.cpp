#include "link/ControllerState.h"
#include "tests/support/TestSupport.h"
#include "update/ReplyScanner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ReplyScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetWorld();
        resetReplyScanner();
        state().serverMajor = -1;
        state().serverMinor = -1;
        startServerReply(state());
    }
    static ControllerState &state() { return ControllerState::instance(); }
    static void feed(const std::string &reply, std::size_t chunk = 0)
    {
        if (chunk == 0)
            chunk = reply.size();
        for (std::size_t at = 0; at < reply.size(); at += chunk) {
            std::string piece = reply.substr(at, chunk);
            // Through the callback libcurl calls, with curl's size/count split.
            EXPECT_EQ(collectServerReply(piece.data(), 1, piece.size(), &state()), piece.size());
        }
    }
    static std::string storedText()
    {
        return std::string(state().serverText, static_cast<std::size_t>(state().serverTextLength));
    }
};

struct VersionCase {
    const char *reply;
    int major;
    int minor;
};

class VersionReplyTest : public ReplyScannerTest,
                         public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionReplyTest, ReadsServerVersion)
{
    for (std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(5)}) {
        SetUp();
        feed(GetParam().reply, chunk);
        EXPECT_EQ(state().serverMajor, GetParam().major) << GetParam().reply << " chunk " << chunk;
        EXPECT_EQ(state().serverMinor, GetParam().minor) << GetParam().reply << " chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, VersionReplyTest,
    ::testing::Values(VersionCase{R"({"ver":"2.05"})", 2, 5}, VersionCase{R"({"ver":"2.5"})", 2, 5},
                      VersionCase{R"({"ver":"3"})", 3, 3}, VersionCase{R"({"ver":"0.9"})", 0, 9},
                      VersionCase{R"({"ver":" 4.12"})", 4, 12},
                      VersionCase{R"({"ver":"1.2.7"})", 1, 7},
                      // Strings before the first key are skipped.
                      VersionCase{R"({"status":"ok","name":"KVMR1","ver":"1.7"})", 1, 7},
                      // A further short string without a point: the minor repeats the major.
                      VersionCase{R"({"ver":"2.5","x":"3"})", 2, 2},
                      // Nine characters still are a version; ten are not.
                      VersionCase{R"({"ver":"123456.78"})", 123456, 78},
                      VersionCase{R"({"ver":"1234567.89"})", -1, -1},
                      VersionCase{R"({"version":"1.2"})", -1, -1},
                      VersionCase{R"(ver: 1.2)", -1, -1},
                      // The first key decides: after "data" a version is image text.
                      VersionCase{R"({"data":"0A","ver":"1.2"})", -1, -1}));

struct CutTokenCase {
    const char *name;
    std::string reply;
};

void PrintTo(const CutTokenCase &c, std::ostream *out) { *out << c.name; }

class CutTokenTest : public ReplyScannerTest, public ::testing::WithParamInterface<CutTokenCase> {};

// A string long enough to be handed over in pieces is never a key or a
// version, whatever its last piece reads like.
TEST_P(CutTokenTest, TailOfALongStringIsNeitherKeyNorVersion)
{
    for (std::size_t chunk : {std::size_t(0), std::size_t(7)}) {
        SetUp();
        feed(GetParam().reply, chunk);
        EXPECT_EQ(state().serverMajor, -1) << "chunk " << chunk;
        EXPECT_EQ(state().serverMinor, -1) << "chunk " << chunk;
        EXPECT_EQ(state().serverReplyState, 0) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, CutTokenTest,
    ::testing::Values(
        // Cut where the token is full, no space anywhere.
        CutTokenCase{"FullTokenThenKey",
                     "{\"" + std::string(kReplyTokenSize, 'x') + "ver\":\"2.5\"}"},
        CutTokenCase{"FullTokenThenData",
                     "{\"" + std::string(2 * kReplyTokenSize, 'x') + "data\":\"0A\"}"},
        // Cut at the first space past the cut length.
        CutTokenCase{"SpaceCutThenKey",
                     "{\"" + std::string(kReplyTokenCut + 1, 'x') + " ver\":\"2.5\"}"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReplyScannerTest, TailOfALongStringAfterTheKeyIsNoVersion)
{
    for (const std::string &filler :
         {std::string(kReplyTokenSize, '7'), std::string(kReplyTokenCut + 1, '7') + " "}) {
        SetUp();
        feed("{\"ver\":[\"" + filler + "2.5\",\"1.0\"]}");
        // Only the short string after it counts.
        EXPECT_EQ(state().serverMajor, 1);
        EXPECT_EQ(state().serverMinor, 0);
        EXPECT_EQ(storedText(), "1.0");
    }
}

TEST_F(ReplyScannerTest, DataKeepsOnlyUpperCaseHexDigitsAndSpaces)
{
    feed(R"({"data":"0A 1b FF,\n7e"})");
    EXPECT_EQ(storedText(), "0A 1 FF7");
    EXPECT_FALSE(serverTextOverflowed());
}

TEST_F(ReplyScannerTest, LongDataStringsPassThroughTheTokenWhole)
{
    // One string with spaces (cut into pieces) and one with none at all:
    // either way every character arrives and no store is overrun.
    std::string spaced;
    while (spaced.size() < 30000)
        spaced += "C3 ";
    const std::string solid(25001, 'E');
    // "next" is read as image text too, and has nothing to keep.
    feed("{\"data\":\"" + spaced + "\",\"next\":\"" + solid + "\"}", 4096);
    EXPECT_EQ(storedText(), spaced + solid);
}

TEST_F(ReplyScannerTest, TextBeyondItsStoreIsDroppedAndFlagged)
{
    std::string reply = "{\"data\":\"";
    reply.append(400000, '5');
    reply += "\"}";
    feed(reply, 16384);
    EXPECT_EQ(state().serverTextLength, kServerTextSize);
    EXPECT_TRUE(serverTextOverflowed());
    startServerReply(state());
    EXPECT_EQ(state().serverTextLength, 0);
    EXPECT_FALSE(serverTextOverflowed());
}

TEST_F(ReplyScannerTest, ReplyCutOffInsideAStringLeavesTheNextOneIntact)
{
    feed(R"({"data":"0A 1B)");
    startServerReply(state());
    feed(R"({"ver":"1.6"})");
    EXPECT_EQ(state().serverMajor, 1);
    EXPECT_EQ(state().serverMinor, 6);
    EXPECT_EQ(storedText(), "1.6");
}

TEST_F(ReplyScannerTest, LongTokensBeforeTheKeyAreSkipped)
{
    const std::string junk(30000, 'x');
    feed("{\"" + junk + "\":\"" + junk + " " + junk + "\",\"ver\":\"1.9\"}");
    EXPECT_EQ(state().serverMajor, 1);
    EXPECT_EQ(state().serverMinor, 9);
}

} // namespace
