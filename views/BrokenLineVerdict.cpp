/*
 * Judges a broken-line test from two readings of a tx × rx grid stored one TX row after another.
 * Each crossing's rise is the second reading minus the first, floored at zero. A crossing responds
 * when its rise is positive and at least a quarter of the median rise. A TX or RX line with no
 * responding crossing is silent. The report gives one line per silent index, and the summary joins
 * neighbouring indices into ranges.
 */
#include "views/BrokenLineVerdict.h"

#include <algorithm>
#include <cstddef>

namespace {

// Twice the median, so that the mean of the two middle rises of an even
// count stays an integer.
long long doubledMedian(std::vector<int> rises)
{
    // Worked case: rises {2, 8, 4, 6} give n 4 and upper on 6, then lower 4, so the result is 10,
    // twice the median 5.
    const std::size_t n = rises.size();
    const auto upper = rises.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(rises.begin(), upper, rises.end());
    if (n % 2 == 1)
        return 2LL * *upper;
    // Everything before `upper` is no greater than it; the lower middle is
    // the largest of those.
    const int lower = *std::max_element(rises.begin(), upper);
    return static_cast<long long>(lower) + *upper;
}

// "TX 3-5, 9": runs of neighbouring indices joined.
std::string runs(const char *kind, const std::vector<int> &indices)
{
    std::string text = kind;
    for (std::size_t i = 0; i < indices.size();) {
        std::size_t end = i;
        // end walks on while each next index is one more than the last; a lone index gets no dash.
        while (end + 1 < indices.size() && indices[end + 1] == indices[end] + 1)
            ++end;
        text += i == 0 ? " " : ", ";
        text += std::to_string(indices[i]);
        if (end > i)
            text += "-" + std::to_string(indices[end]);
        i = end + 1;
    }
    return text;
}

} // namespace

std::optional<BrokenLineVerdict> judgeBrokenLines(const std::vector<std::uint8_t> &first,
                                                  const std::vector<std::uint8_t> &second, int tx,
                                                  int rx)
{
    // Counts of zero or less, or readings shorter than the grid, give no verdict at all rather
    // than an all-silent one.
    if (tx <= 0 || rx <= 0)
        return std::nullopt;
    // The product is formed in size_t so it cannot overflow int. Readings longer than the grid are
    // accepted, and their surplus is ignored.
    const std::size_t crossings = static_cast<std::size_t>(tx) * static_cast<std::size_t>(rx);
    if (first.size() < crossings || second.size() < crossings)
        return std::nullopt;

    std::vector<int> rises(crossings);
    for (std::size_t i = 0; i < crossings; ++i)
        rises[i] = std::max(0, static_cast<int>(second[i]) - static_cast<int>(first[i]));
    // rise < median / 4, kept in integers: 8 * rise < 2 * median.
    const long long bar = doubledMedian(rises);
    std::vector<bool> txResponded(static_cast<std::size_t>(tx), false);
    std::vector<bool> rxResponded(static_cast<std::size_t>(rx), false);
    for (int t = 0; t < tx; ++t)
        for (int r = 0; r < rx; ++r) {
            const int rise = rises[static_cast<std::size_t>(t) * rx + r];
            // With bar 10 (median 5), a rise of 2 gives 16 and responds, while a rise of 1 gives 8
            // and does not. A median of 0 lets every positive rise respond.
            if (rise > 0 && 8LL * rise >= bar) {
                txResponded[static_cast<std::size_t>(t)] = true;
                rxResponded[static_cast<std::size_t>(r)] = true;
            }
        }

    BrokenLineVerdict verdict;
    for (int t = 0; t < tx; ++t)
        if (!txResponded[static_cast<std::size_t>(t)])
            verdict.silentTx.push_back(t);
    for (int r = 0; r < rx; ++r)
        if (!rxResponded[static_cast<std::size_t>(r)])
            verdict.silentRx.push_back(r);
    return verdict;
}

std::vector<std::string> brokenLineReport(const BrokenLineVerdict &verdict)
{
    // Nothing silent gives one line instead of an empty report.
    if (verdict.allRespond())
        return {"broken-line test: all lines respond"};
    std::vector<std::string> lines;
    for (int t : verdict.silentTx)
        lines.push_back("broken-line test: TX " + std::to_string(t) + " did not respond");
    for (int r : verdict.silentRx)
        lines.push_back("broken-line test: RX " + std::to_string(r) + " did not respond");
    return lines;
}

std::string brokenLineSummary(const BrokenLineVerdict &verdict)
{
    if (verdict.allRespond())
        return "All lines respond";
    std::string text = "Did not respond: ";
    if (!verdict.silentTx.empty())
        text += runs("TX", verdict.silentTx);
    // The separator appears only when both kinds have silent lines.
    if (!verdict.silentTx.empty() && !verdict.silentRx.empty())
        text += "; ";
    if (!verdict.silentRx.empty())
        text += runs("RX", verdict.silentRx);
    return text;
}
