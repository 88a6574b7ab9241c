/*
 * Turns input levels into meter loudness and lays the loudness out as bars. Each level gives one
 * bar's height and opacity, and each bar is centred vertically on the canvas inside its own slot.
 */
#include "dictation/WaveformGeometry.h"

#include <algorithm>
#include <cmath>

namespace parlane {

namespace {
constexpr float kFloor = 1e-7f;
constexpr float kOffsetDecibels = 55.0f;
constexpr float kRangeDecibels = 45.0f;
constexpr float kExponent = 0.7f;
constexpr double kSlotFill = 0.8;
constexpr double kCornerOfSlot = 0.4;
constexpr double kMaxHeightOfCanvas = 0.75;
constexpr double kMinHeight = 2.0;
constexpr double kMinOpacity = 0.35;
} // namespace

float waveformLoudness(float level)
{
    // NaN fails every comparison: std::max keeps its first argument, so it reads as silence.
    const float x = std::max(kFloor, level);
    // For example, a level of 0.01 is −40 dB, (−40 + 55) ÷ 45 ≈ 0.33, and 0.33^0.7 ≈ 0.46.
    const float l = std::clamp((20.0f * std::log10(x) + kOffsetDecibels) / kRangeDecibels, 0.0f, 1.0f);
    return std::pow(l, kExponent);
}

std::vector<WaveformBar> waveformBars(double width, double height, std::span<const float> levels, int barCount)
{
    const auto count = static_cast<long>(levels.size());
    // With 30 levels and a barCount of 10, the last 10 levels are drawn. A barCount of zero or
    // less returns before the division below.
    const long n = std::min<long>(barCount, count);
    std::vector<WaveformBar> bars;
    if (n < 1)
        return bars;
    bars.reserve(static_cast<std::size_t>(n));
    const double slot = width / barCount;
    for (long i = 0; i < n; ++i) {
        const double loudness = waveformLoudness(levels[static_cast<std::size_t>(count - n + i)]);
        // Quiet bars keep a height of 2, so a silent meter still shows a line.
        const double h = std::max(kMaxHeightOfCanvas * height * loudness, kMinHeight);
        bars.push_back({slot * double(i) + (1.0 - kSlotFill) / 2.0 * slot, height / 2.0 - h / 2.0, kSlotFill * slot, h,
                        kCornerOfSlot * slot, kMinOpacity + (1.0 - kMinOpacity) * loudness});
    }
    return bars;
}

} // namespace parlane
