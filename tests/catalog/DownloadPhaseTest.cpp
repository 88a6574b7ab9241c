/*
 * Tests the pure functions that read a list of samples, each a byte count and a time in seconds.
 * They give the phase of a download, the earliest sample at the highest count, an average speed,
 * and the stalled message. Each table case is checked alone and named on failure.
 */
#include "catalog/DownloadPhase.h"

#include <gtest/gtest.h>

using namespace parlane;

namespace {

using Samples = std::vector<DownloadSample>;

struct PhaseCase {
    const char* name;
    Samples samples;
    std::int64_t total;
    DownloadPhase expected;
};

} // namespace

TEST(DownloadPhase, PhaseOfSampleLists)
{
    // Preparing starts at 99 % of a positive total and wins over stalling: 990,000 of 1,000,000 is
    // preparing, one byte fewer is not. Stalled needs 30 s since the first sample at the peak.
    // Samples at 1 s and 31 s stall, while 1 s and 30.9 s do not. A higher count restarts the
    // clock.
    const std::vector<PhaseCase> cases{
        {"no samples", {}, 1000, DownloadPhase::transferring},
        {"one sample below 99 %", {{500, 0}}, 1000, DownloadPhase::transferring},
        {"one sample at 99 %", {{990, 0}}, 1000, DownloadPhase::preparing},
        {"exactly 99 %", {{0, 0}, {990'000, 1}}, 1'000'000, DownloadPhase::preparing},
        {"one byte short of 99 %", {{0, 0}, {989'999, 1}}, 1'000'000, DownloadPhase::transferring},
        {"quiet since the first peak sample", {{0, 0}, {500, 1}, {500, 31}}, 10'000, DownloadPhase::stalled},
        {"still quiet later", {{0, 0}, {500, 1}, {500, 31}, {500, 31.5}}, 10'000, DownloadPhase::stalled},
        {"29.9 s quiet", {{500, 1}, {500, 30.9}}, 10'000, DownloadPhase::transferring},
        {"30.0 s quiet", {{500, 1}, {500, 31}}, 10'000, DownloadPhase::stalled},
        {"a new peak resets the stall clock", {{500, 1}, {501, 40}}, 10'000, DownloadPhase::transferring},
        {"preparing wins over stalled", {{990, 1}, {990, 100}}, 1000, DownloadPhase::preparing},
        {"no size: never preparing", {{5000, 1}, {5001, 2}}, 0, DownloadPhase::transferring},
        {"no size: still stalls", {{5000, 1}, {5000, 40}}, -1, DownloadPhase::stalled},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(downloadPhase(c.samples, c.total), c.expected) << c.name;
    }
}

TEST(DownloadPhase, PeakIsTheEarliestSampleAtTheMaximum)
{
    EXPECT_EQ(firstSampleAtPeak({}), std::nullopt);
    // Both the samples at 1 s and 3 s hold 500 bytes, and the one at 1 s is returned.
    EXPECT_EQ(firstSampleAtPeak({{0, 0}, {500, 1}, {400, 2}, {500, 3}}), (DownloadSample{500, 1}));
}

TEST(DownloadPhase, SpeedIsTheWholeListAverageOnceEnoughHasArrived)
{
    EXPECT_EQ(downloadSpeed({}), 0);
    EXPECT_EQ(downloadSpeed({{5'000'000, 10}}), 0);
    // Speed divides the bytes by the seconds between the first and last samples. It needs at least
    // 2,000,000 bytes over at least 3 s, so 2,000,000 in 3 s gives about 666,666.67. One byte
    // fewer, or 0.01 s less, gives 0.
    EXPECT_NEAR(downloadSpeed({{0, 0}, {2'000'000, 3.0}}), 666'666.67, 0.01);
    EXPECT_EQ(downloadSpeed({{0, 0}, {1'999'999, 3.0}}), 0);
    EXPECT_EQ(downloadSpeed({{0, 0}, {2'000'000, 2.99}}), 0);
    // First and last sample only, not a recent window.
    EXPECT_EQ(downloadSpeed({{1'000'000, 1}, {9'000'000, 2}, {9'000'000, 5}}), 2'000'000);

    // The download service's figure over one attempt.
    EXPECT_EQ(averageSpeed(8'000'000, 2.0), 0);
    // The same two thresholds hold here. 8,000,000 bytes in 2 s is too short a time, and 1,999,999
    // bytes is too few.
    EXPECT_EQ(averageSpeed(1'999'999, 4.0), 0);
    EXPECT_EQ(averageSpeed(8'000'000, 4.0), 2'000'000);
}

TEST(DownloadPhase, StalledTextNamesThirtySeconds)
{
    EXPECT_EQ(stalledDownloadMessage(),
              "Download stalled \u2014 nothing has arrived for 30 seconds. Retry, or cancel and try again later.");
}
