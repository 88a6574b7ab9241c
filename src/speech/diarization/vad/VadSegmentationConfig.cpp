/*
 * Checks the segmentation settings when the full constructor is used and gives read-only access to
 * one shared default instance. It also works out the silence threshold that ends speech. Each
 * check throws std::invalid_argument whose text starts "VadSegmentationConfig requires" and then
 * names the failed condition. The checks run in declaration order, so the first broken one is the
 * one reported.
 */
#include "speech/diarization/vad/VadSegmentationConfig.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace murmurik {

namespace {

// Shared by every check in the constructor, so that all messages have the same prefix.
void require(bool holds, const char* requirement)
{
    if (!holds)
        throw std::invalid_argument(std::string("VadSegmentationConfig requires ") + requirement);
}

} // namespace

// The fields are stored before any check runs, but a failed check throws out of the constructor,
// so no half-checked object is ever seen.
VadSegmentationConfig::VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration,
                                             double maxSpeechDuration, double speechPadding,
                                             float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                                             float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                                             bool useMaxPossibleSilenceAtMaxSpeech)
    : minSpeechDuration(minSpeechDuration), minSilenceDuration(minSilenceDuration),
      maxSpeechDuration(maxSpeechDuration), speechPadding(speechPadding),
      silenceThresholdForSplit(silenceThresholdForSplit), negativeThreshold(negativeThreshold),
      negativeThresholdOffset(negativeThresholdOffset), minSilenceAtMaxSpeech(minSilenceAtMaxSpeech),
      useMaxPossibleSilenceAtMaxSpeech(useMaxPossibleSilenceAtMaxSpeech)
{
    // Written so that a NaN fails each comparison.
    require(minSpeechDuration >= 0, "minSpeechDuration >= 0");
    require(minSilenceDuration >= 0, "minSilenceDuration >= 0");
    require(maxSpeechDuration > 0, "maxSpeechDuration > 0");
    require(speechPadding >= 0, "speechPadding >= 0");
    require(silenceThresholdForSplit >= 0 && silenceThresholdForSplit <= 1, "0 <= silenceThresholdForSplit <= 1");
    require(negativeThresholdOffset >= 0, "negativeThresholdOffset >= 0");
    require(minSilenceAtMaxSpeech >= 0, "minSilenceAtMaxSpeech >= 0");
    // An absent negative threshold always passes; it is only range-checked when one is set.
    require(!negativeThreshold || (*negativeThreshold >= 0 && *negativeThreshold <= 1),
            "negativeThreshold absent or 0 <= negativeThreshold <= 1");
}

// A function-local static, built once on first use with the default member values, and safe to
// reach first from several threads; every caller gets the same object.
const VadSegmentationConfig& VadSegmentationConfig::defaultConfig()
{
    static const VadSegmentationConfig config;
    return config;
}

// An explicit negativeThreshold wins even when it lies above baseThreshold.
float VadSegmentationConfig::effectiveNegativeThreshold(float baseThreshold) const
{
    if (negativeThreshold)
        return *negativeThreshold;
    // For example, base 0.5 with the default offset 0.15 gives 0.35, while base 0.1 gives -0.05,
    // which is raised to the floor of 0.01.
    return std::max(baseThreshold - negativeThresholdOffset, 0.01f);
}

} // namespace murmurik
