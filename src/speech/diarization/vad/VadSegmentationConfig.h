#pragma once
// The rules that turn chunk probabilities into speech segments and stream events. Durations in seconds.
#include <optional>

namespace murmurik {

struct VadSegmentationConfig {
    double minSpeechDuration = 0.15;
    double minSilenceDuration = 0.75;
    // Infinity means no limit.
    double maxSpeechDuration = 14.0;
    double speechPadding = 0.1;
    float silenceThresholdForSplit = 0.3f;
    std::optional<float> negativeThreshold;
    float negativeThresholdOffset = 0.15f;
    double minSilenceAtMaxSpeech = 0.098;
    bool useMaxPossibleSilenceAtMaxSpeech = true;

    // The defaults.
    VadSegmentationConfig() = default;
    // Throws std::invalid_argument naming the first broken requirement; NaN breaks every one. The fields stay
    // settable afterwards without a new check.
    VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration,
                          double speechPadding, float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                          float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                          bool useMaxPossibleSilenceAtMaxSpeech);

    static const VadSegmentationConfig& defaultConfig();

    // The negative threshold when set, else max(baseThreshold - offset, 0.01), in 32-bit arithmetic.
    float effectiveNegativeThreshold(float baseThreshold) const;
};

} // namespace murmurik
