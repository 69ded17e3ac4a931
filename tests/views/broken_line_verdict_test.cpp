// The verdict of the broken-line test: which electrodes did not respond,
// judged against a quarter of the median rise.
#include "views/BrokenLineVerdict.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct VerdictCase {
    const char *name;
    int tx, rx;
    // Rise of every crossing, TX by TX (t * rx + r); the first frame reads
    // 100 everywhere, so a negative rise is a fall.
    std::vector<int> rises;
    std::vector<int> silentTx;
    std::vector<int> silentRx;
};

void PrintTo(const VerdictCase &c, std::ostream *os) { *os << c.name; }

class BrokenLineJudgement : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(BrokenLineJudgement, NamesTheLinesNoCrossingOfWhichRose)
{
    const VerdictCase &c = GetParam();
    ASSERT_EQ(c.rises.size(), static_cast<size_t>(c.tx * c.rx)) << "the case's table";
    std::vector<std::uint8_t> first(c.rises.size(), 100);
    std::vector<std::uint8_t> second;
    for (int rise : c.rises)
        second.push_back(static_cast<std::uint8_t>(100 + rise));
    const auto verdict = judgeBrokenLines(first, second, c.tx, c.rx);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->silentTx, c.silentTx);
    EXPECT_EQ(verdict->silentRx, c.silentRx);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenLineJudgement,
    ::testing::Values(
        VerdictCase{"EveryLineRises", 3, 2, {50, 50, 50, 50, 50, 50}, {}, {}},
        VerdictCase{"FlatTx", 3, 4, {50, 50, 50, 50, 0, 0, 0, 0, 50, 50, 50, 50}, {1}, {}},
        VerdictCase{"FlatRx", 3, 4, {50, 50, 0, 50, 50, 50, 0, 50, 50, 50, 0, 50}, {}, {2}},
        VerdictCase{"FlatTxAndRx", 3, 3, {0, 0, 0, 50, 50, 0, 50, 50, 0}, {0}, {2}},
        // Median 50: a quarter is 12.5, so 12 is below it (an integer
        // quarter would let it pass).
        VerdictCase{"JustBelowAQuarter", 4, 2, {12, 12, 50, 50, 50, 50, 50, 50}, {0}, {}},
        VerdictCase{"ExactlyAQuarterResponds", 4, 2, {12, 12, 48, 48, 48, 48, 48, 48}, {}, {}},
        // Every crossing must stay below the bar: one that rose keeps its line.
        VerdictCase{"OneRisingCrossingKeepsItsLine", 3, 4, {0, 0, 0, 50, 50, 50, 50, 50, 50, 50, 50, 50}, {}, {}},
        // An even count: the median is the mean of 20 and 40, the bar 7.5;
        // the lower middle alone would pass 7, the upper alone fail 9.
        VerdictCase{"EvenCountMeanOfTheMiddlesFails7", 4, 1, {7, 20, 40, 40}, {0}, {}},
        VerdictCase{"EvenCountMeanOfTheMiddlesPasses9", 4, 1, {9, 20, 40, 40}, {}, {}},
        VerdictCase{"NothingRisesNothingResponds", 3, 2, {0, 0, 0, 0, 0, 0}, {0, 1, 2}, {0, 1}},
        VerdictCase{"FallsAreNoRise", 3, 2, {50, 50, 50, 50, -30, -30}, {2}, {}},
        VerdictCase{"EverythingFalls", 2, 2, {-5, -90, -1, -100}, {0, 1}, {0, 1}},
        // More than half flat: the median is 0, and what did rise still counts.
        VerdictCase{"MedianZeroKeepsWhatRose", 3, 2, {0, 0, 0, 0, 50, 50}, {0, 1}, {}},
        // A few saturated crossings barely rise; they leave the bar alone.
        VerdictCase{"StrongOutliersDoNotMoveTheBar", 4, 2, {155, 155, 20, 20, 20, 20, 4, 4}, {3}, {}},
        VerdictCase{"SingleCrossingRises", 1, 1, {1}, {}, {}},
        VerdictCase{"SingleCrossingFlat", 1, 1, {0}, {0}, {0}},
        VerdictCase{"OneTxManyRx", 1, 3, {50, 0, 50}, {}, {1}}),
    [](const ::testing::TestParamInfo<VerdictCase> &info) { return info.param.name; });

// Bytes are unsigned: 250 dropping to 4 is a fall, not a rise of 10.
TEST(BrokenLineJudgementBytes, AWrapIsAFallNotARise)
{
    const auto verdict = judgeBrokenLines({250, 100}, {4, 150}, 2, 1);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->silentTx, std::vector<int>{0});
    EXPECT_TRUE(verdict->silentRx.empty());
}

// The view hands its whole 60000-byte baseline; only the shape is read.
TEST(BrokenLineJudgementBytes, LongerFramesAreReadAsFarAsTheShape)
{
    std::vector<std::uint8_t> first(60000, 200);
    std::vector<std::uint8_t> second = {40, 40, 90, 90, 0, 0, 0};
    first[0] = first[1] = 0;
    first[2] = first[3] = 40;
    const auto verdict = judgeBrokenLines(first, second, 2, 2);
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->allRespond());
}

struct NoVerdictCase {
    const char *name;
    size_t firstBytes, secondBytes;
    int tx, rx;
};

void PrintTo(const NoVerdictCase &c, std::ostream *os) { *os << c.name; }

class BrokenLineNoVerdict : public ::testing::TestWithParam<NoVerdictCase> {};

TEST_P(BrokenLineNoVerdict, NothingToJudgeGivesNoVerdict)
{
    const NoVerdictCase &c = GetParam();
    const std::vector<std::uint8_t> first(c.firstBytes, 0);
    const std::vector<std::uint8_t> second(c.secondBytes, 0);
    EXPECT_FALSE(judgeBrokenLines(first, second, c.tx, c.rx));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenLineNoVerdict,
    ::testing::Values(NoVerdictCase{"NoTx", 10, 10, 0, 5}, NoVerdictCase{"NoRx", 10, 10, 5, 0},
                      NoVerdictCase{"NegativeCount", 10, 10, -2, -5},
                      NoVerdictCase{"ShortFirstFrame", 5, 6, 2, 3},
                      NoVerdictCase{"ShortSecondFrame", 6, 5, 2, 3},
                      NoVerdictCase{"NoBytesAtAll", 0, 0, 24, 48}),
    [](const ::testing::TestParamInfo<NoVerdictCase> &info) { return info.param.name; });

struct ReportCase {
    const char *name;
    BrokenLineVerdict verdict;
    std::vector<std::string> lines;
    std::string summary;
};

void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }

class BrokenLineWording : public ::testing::TestWithParam<ReportCase> {};

TEST_P(BrokenLineWording, DiagnosticLinesAndWindowSummary)
{
    const ReportCase &c = GetParam();
    EXPECT_EQ(brokenLineReport(c.verdict), c.lines);
    EXPECT_EQ(brokenLineSummary(c.verdict), c.summary);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenLineWording,
    ::testing::Values(
        ReportCase{"AllRespond", {}, {"broken-line test: all lines respond"}, "All lines respond"},
        ReportCase{"OneTx", {{7}, {}}, {"broken-line test: TX 7 did not respond"}, "Did not respond: TX 7"},
        ReportCase{"OneRx", {{}, {12}}, {"broken-line test: RX 12 did not respond"}, "Did not respond: RX 12"},
        ReportCase{"TxBeforeRxRunsJoined",
                   {{0, 3, 4, 5, 9}, {12, 13}},
                   {"broken-line test: TX 0 did not respond", "broken-line test: TX 3 did not respond",
                    "broken-line test: TX 4 did not respond", "broken-line test: TX 5 did not respond",
                    "broken-line test: TX 9 did not respond", "broken-line test: RX 12 did not respond",
                    "broken-line test: RX 13 did not respond"},
                   "Did not respond: TX 0, 3-5, 9; RX 12-13"}),
    [](const ::testing::TestParamInfo<ReportCase> &info) { return info.param.name; });

} // namespace
