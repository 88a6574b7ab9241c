/*
 * Checks the two progress readouts made from a DownloadProgress. The first is the fraction and
 * whole percent of the file written. The second is the one-line detail text with bytes and minutes
 * left. Each table case prints its inputs or name when it fails.
 */
#include "catalog/DownloadDetail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace parlane {
namespace {

using Phase = DownloadPhase;

TEST(DownloadDetailTest, FractionAndPercentAreClampedWholeParts)
{
    struct Case {
        std::int64_t written;
        std::int64_t total;
        double fraction;
        int percent;
    };
    // Percent truncates, so 459 of 1000 gives 45 and 999 of 1000 gives 99, not 100. A total of
    // zero or below gives 0. Written is clamped into 0 to total, so 2000 of 1000 gives 1 and 100.
    const Case cases[] = {
        {459, 1000, 0.459, 45}, {0, 0, 0, 0},     {500, 0, 0, 0},    {5, -3, 0, 0},
        {2000, 1000, 1, 100},   {-10, 1000, 0, 0}, {999, 1000, 0.999, 99},
    };
    for (const Case& c : cases) {
        const DownloadProgress progress{"m", c.written, c.total, 0, Phase::transferring};
        EXPECT_DOUBLE_EQ(downloadFraction(progress), c.fraction) << c.written << " of " << c.total;
        EXPECT_EQ(downloadPercent(progress), c.percent) << c.written << " of " << c.total;
    }
}

TEST(DownloadDetailTest, TheLineGivesBytesAndTheMinutesLeftOnlyWhileTransferringWithASpeed)
{
    const std::int64_t total = 2'500'000'000;
    const std::int64_t written = 1'200'000'000;
    const double rest = static_cast<double>(total - written);
    struct Case {
        const char* name;
        DownloadProgress progress;
        const char* text;
    };
    // The 1.3 GB still to come, divided by the speed, gives the seconds left, and whole minutes
    // round up: 150 s reads 3 min, 61 s reads 2 and 60 s reads 1. Under 60 s reads less than a
    // minute. No time is shown with a zero or NaN speed, with a minute count past 64 bits, or
    // outside transferring.
    const Case cases[] = {
        {"150 s", {"m", written, total, rest / 150, Phase::transferring}, "1.2 GB of 2.5 GB · 3 min left"},
        {"59.9 s", {"m", written, total, rest / 59.9, Phase::transferring},
         "1.2 GB of 2.5 GB · less than a minute left"},
        {"60 s", {"m", written, total, rest / 60, Phase::transferring}, "1.2 GB of 2.5 GB · 1 min left"},
        {"61 s", {"m", written, total, rest / 61, Phase::transferring}, "1.2 GB of 2.5 GB · 2 min left"},
        {"no speed yet", {"m", written, total, 0, Phase::transferring}, "1.2 GB of 2.5 GB"},
        {"a speed that is no number",
         {"m", written, total, std::numeric_limits<double>::quiet_NaN(), Phase::transferring}, "1.2 GB of 2.5 GB"},
        {"no total", {"m", written, 0, 1000, Phase::transferring}, "1.2 GB of Zero KB"},
        {"more than the total", {"m", total + 5, total, 1000, Phase::transferring},
         "2.5 GB of 2.5 GB · less than a minute left"},
        {"minutes beyond a 64-bit count", {"m", 0, total, 1e-300, Phase::transferring}, "Zero KB of 2.5 GB"},
        {"stalled", {"m", written, total, rest / 150, Phase::stalled}, "1.2 GB of 2.5 GB"},
        {"preparing", {"m", written, total, rest / 150, Phase::preparing}, "Preparing model…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloadDetailText(c.progress), c.text) << c.name;
}

} // namespace
} // namespace parlane
