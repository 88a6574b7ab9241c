#pragma once
// Says once when the speaker has been quiet for two seconds after having spoken, judged on the recorder's
// live levels. It has no timer: it decides when a level arrives.

#include "platform/async/Clock.h"

#include <cstddef>
#include <optional>

namespace parlane {

// The RMS level of `count` samples `stride` apart, in single precision.
float rootMeanSquare(const float* samples, size_t count, size_t stride = 1);
// 20 × log10 of a linear level, with levels at or below the smallest normal float counting as that value.
float levelInDecibels(float level);
// A level is voice at or above −45 dB.
bool isVoiceLevel(float level);

struct SilenceMonitor {
    static constexpr double kQuietSeconds = 2.0;

    bool hasHeardSpeech = false;
    std::optional<platform::Clock::Instant> quietSince;
    bool hasFired = false;

    // True exactly once: on the first level at which two seconds of quiet after speech are complete.
    bool observe(float level, platform::Clock::Instant at);
};

} // namespace parlane
