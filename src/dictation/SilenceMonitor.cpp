#include "dictation/SilenceMonitor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace parlane {

float levelInDecibels(float level)
{
    return 20.0f * std::log10(std::max(level, std::numeric_limits<float>::min()));
}

bool isVoiceLevel(float level) { return levelInDecibels(level) >= -45.0f; }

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
    if (platform::secondsBetween(*quietSince, at) >= kQuietSeconds) {
        hasFired = true;
        return true;
    }
    return false;
}

} // namespace parlane
