/*
 * The level helpers feed SilenceMonitor::observe, whose fields only move forward. A voice level
 * sets hasHeardSpeech, a quiet level after speech starts the quiet span, and the first level two
 * seconds into that span sets hasFired. After that every call returns false.
 */
#include "dictation/SilenceMonitor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace parlane {

float rootMeanSquare(const float* samples, size_t count, size_t stride)
{
    // Four running sums, so that the common contiguous case vectorises.
    float sums[4] = {0, 0, 0, 0};
    size_t i = 0;
    // Strided input skips the four-wide loop, and the tail loop then handles every sample.
    if (stride == 1)
        for (; i + 4 <= count; i += 4)
            for (int k = 0; k < 4; ++k)
                sums[k] += samples[i + k] * samples[i + k];
    for (; i < count; ++i)
        sums[0] += samples[i * stride] * samples[i * stride];
    return std::sqrt((sums[0] + sums[1] + sums[2] + sums[3]) / static_cast<float>(count));
}

float levelInDecibels(float level)
{
    // Example: a level of 0.01 gives −40 dB, which counts as voice; 0.005 gives about −46 dB,
    // which does not.
    return 20.0f * std::log10(std::max(level, std::numeric_limits<float>::min()));
}

bool isVoiceLevel(float level)
{
    return levelInDecibels(level) >= -45.0f;
}

bool SilenceMonitor::observe(float level, platform::Clock::Instant at)
{
    if (hasFired)
        return false;
    if (isVoiceLevel(level)) {
        hasHeardSpeech = true;
        quietSince.reset();
        return false;
    }
    if (!hasHeardSpeech)
        return false;
    if (!quietSince)
        quietSince = at;
    // Example: quiet first seen at 10.0 s; a level at 11.9 s returns false, and one at 12.0 s
    // fires.
    if (platform::secondsBetween(*quietSince, at) >= kQuietSeconds) {
        hasFired = true;
        return true;
    }
    return false;
}

} // namespace parlane
