/*
 * Checks the geometry that waveformBars derives from a canvas size, a list of levels and a bar
 * count. Every case uses a 100 by 60 canvas with ten slots, so each slot is 10 wide. The tests
 * cover empty input, fewer levels than slots, how loudness maps to height and opacity, and keeping
 * only the newest levels. waveformLoudness is called directly as the reference curve.
 */
#include "dictation/WaveformGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace parlane {
namespace {

// Ten bars over a width of 100 give each slot 10, which is where the expected x steps of 10 come
// from.
constexpr double kW = 100;
constexpr double kH = 60;

TEST(WaveformGeometry, FewerLevelsThanBarsFillTheLeftSlots)
{
    EXPECT_TRUE(waveformBars(kW, kH, std::vector<float>{}, 10).empty());
    EXPECT_TRUE(waveformBars(kW, kH, std::vector<float>{1.0f}, 0).empty());

    const std::vector<float> three{0.0f, 1.0f, 0.0f};
    const auto bars = waveformBars(kW, kH, three, 10);
    ASSERT_EQ(bars.size(), 3u);
    // Each slot is 10 wide and its bar is 8 wide with 1 on either side, so slot i starts its bar
    // at 10 * i + 1. The radius of 4 is half the width, which makes the ends round.
    const double xs[] = {1, 11, 21};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(bars[i].x, xs[i]);
        EXPECT_DOUBLE_EQ(bars[i].width, 8);
        EXPECT_DOUBLE_EQ(bars[i].radius, 4);
        // Every bar is centred on the canvas's middle line.
        EXPECT_DOUBLE_EQ(bars[i].y + bars[i].height / 2, kH / 2);
    }
}

TEST(WaveformGeometry, LevelsMapToHeightAndOpacity)
{
    struct Case {
        const char* name;
        float level;
        double height;
        double opacity;
    };
    // Quiet levels clamp to a height of 2 and loud ones to 45. -32.5 dB lies halfway between the
    // floor at -55 dB and the top at -10 dB, so its linear share of 0.5 is eased to 0.5^0.7 before
    // it scales the height and the opacity.
    const double minus32dB = std::pow(10.0, -32.5 / 20.0); // halfway up the range before the easing
    const double eased = std::pow(0.5, 0.7);
    const Case cases[] = {
        {"silence", 0.0f, 2, 0.35},
        {"below the floor", -1.0f, 2, 0.35},
        {"-55 dB", float(std::pow(10.0, -55.0 / 20.0)), 2, 0.35},
        {"no number", std::numeric_limits<float>::quiet_NaN(), 2, 0.35},
        {"0 dB", 1.0f, 45, 1.0},
        {"-6 dB, above the top of the range", 0.5f, 45, 1.0},
        {"-10 dB", float(std::pow(10.0, -10.0 / 20.0)), 45, 1.0},
        {"far above 0 dB", 1000.0f, 45, 1.0},
        {"middle of the range", float(minus32dB), 45 * eased, 0.35 + 0.65 * eased},
    };
    for (const Case& c : cases) {
        const std::vector<float> levels{c.level};
        const auto bars = waveformBars(kW, kH, levels, 10);
        ASSERT_EQ(bars.size(), 1u) << c.name;
        EXPECT_NEAR(bars[0].height, c.height, 1e-4) << c.name;
        EXPECT_NEAR(bars[0].opacity, c.opacity, 1e-4) << c.name;
        // Whatever the height, y puts the bar's middle at kH / 2 = 30.
        EXPECT_NEAR(bars[0].y, kH / 2 - c.height / 2, 1e-4) << c.name;
    }
}

TEST(WaveformGeometry, ManyLevelsDrawOnlyTheNewestInOrder)
{
    // Levels 0 … 499: only the last ten show, the oldest of them on the left; loudness grows left to right.
    std::vector<float> levels(500, 0.0f);
    // Level i is at -60 + 50 * i / 499 dB, rising from -60 dB to -10 dB.
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = float(std::pow(10.0, (-60.0 + 50.0 * double(i) / 499.0) / 20.0));
    const auto bars = waveformBars(kW, kH, levels, 10);
    ASSERT_EQ(bars.size(), 10u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_DOUBLE_EQ(bars[i].x, 10.0 * double(i) + 1) << i;
        // The ten drawn bars come from levels 490 to 499, which run from about -10.9 dB to -10 dB.
        // All of them are above the floor, so each height is 45 times its loudness and grows
        // strictly, reaching 45 at -10 dB.
        EXPECT_NEAR(bars[i].height, std::max(45.0 * waveformLoudness(levels[490 + i]), 2.0), 1e-9) << i;
        if (i > 0) {
            EXPECT_GT(bars[i].height, bars[i - 1].height) << i;
        }
    }
}

} // namespace
} // namespace parlane
