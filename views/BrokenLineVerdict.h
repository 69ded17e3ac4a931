#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The verdict of the broken-line test: which electrodes did not respond to
// the test drive. The difference picture leaves that to the eye; a fitter
// wants the line named.
//
// A crossing responded when it rose at all and by at least a quarter of the
// median rise of all crossings; a fall is no rise, as in the picture. An
// electrode did not respond when none of its crossings did. Judging against
// the median rather than the strongest rise keeps a few saturated or noisy
// crossings from moving the bar; asking for a rise at all keeps a sensor in
// which nothing (or less than half) rose from passing on a median of 0.
//
// Electrodes are numbered from 0, as the controller and the simulator's
// SIM_BROKEN_TX number them.
struct BrokenLineVerdict {
    std::vector<int> silentTx;  // ascending
    std::vector<int> silentRx;  // ascending

    bool allRespond() const { return silentTx.empty() && silentRx.empty(); }
};

// Judges the two test frames, `tx` x `rx` bytes each, column by column (TX t,
// RX r at t * rx + r). No verdict when there is no crossing to judge or a
// frame holds fewer bytes than its shape; longer frames are read only as far
// as the shape goes.
std::optional<BrokenLineVerdict> judgeBrokenLines(const std::vector<std::uint8_t> &first,
                                                  const std::vector<std::uint8_t> &second, int tx,
                                                  int rx);

// The diagnostic lines of a verdict, without line ends: "broken-line test:
// TX 7 did not respond" for every silent TX electrode, then every silent RX
// electrode, each in index order; "broken-line test: all lines respond"
// when none is silent.
std::vector<std::string> brokenLineReport(const BrokenLineVerdict &verdict);

// The verdict in one short line for a window: "All lines respond", or
// "Did not respond: TX 3-5, 9; RX 12" with runs of neighbours joined.
std::string brokenLineSummary(const BrokenLineVerdict &verdict);
