/*
 * Checks the plain VAD value types: default settings, the initial model state, validation in the
 * checked VadSegmentationConfig constructor, the negative-threshold rule, conversion of segment
 * times to sample indices, stream event predicates and VadError texts. Each test builds values
 * directly and compares fields, with no model involved.
 */
#include "speech/diarization/vad/VadConfig.h"
#include "speech/diarization/vad/VadError.h"
#include "speech/diarization/vad/VadSegment.h"
#include "speech/diarization/vad/VadSegmentationConfig.h"
#include "speech/diarization/vad/VadStreamEvent.h"
#include "speech/diarization/vad/VadStreamState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace murmurik::testing {
namespace {

// An infinite maxSpeechDuration is accepted as "no limit", while zero and NaN are refused.
constexpr double forever = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(VadRecordsTest, Defaults)
{
    const auto& vad = VadConfig::defaultConfig();
    EXPECT_EQ(vad.defaultThreshold, 0.85f);
    EXPECT_FALSE(vad.debugMode);
    EXPECT_EQ(vad.computeUnits, MLComputeUnits::cpuAndNeuralEngine);

    const auto& c = VadSegmentationConfig::defaultConfig();
    EXPECT_EQ(c.minSpeechDuration, 0.15);
    EXPECT_EQ(c.minSilenceDuration, 0.75);
    EXPECT_EQ(c.maxSpeechDuration, 14.0);
    EXPECT_EQ(c.speechPadding, 0.1);
    EXPECT_EQ(c.silenceThresholdForSplit, 0.3f);
    EXPECT_FALSE(c.negativeThreshold.has_value());
    EXPECT_EQ(c.negativeThresholdOffset, 0.15f);
    EXPECT_EQ(c.minSilenceAtMaxSpeech, 0.098);
    EXPECT_TRUE(c.useMaxPossibleSilenceAtMaxSpeech);

    // The initial state holds 128 hidden values, 128 cell values and 64 context samples, all zero,
    // and a default VadStreamState starts from it.
    const auto state = VadState::initial();
    EXPECT_EQ(state.hiddenState, std::vector<float>(128, 0.0f));
    EXPECT_EQ(state.cellState, std::vector<float>(128, 0.0f));
    EXPECT_EQ(state.context, std::vector<float>(64, 0.0f));
    EXPECT_EQ(VadStreamState{}.modelState, state);
}

// One refused settings row; what names the broken field for the trace, and the other fields fill
// the constructor's varying arguments.
struct Refusal {
    const char* what;
    double maxSpeech;
    std::optional<float> negative;
    double minSpeech;
    float split;
};

TEST(VadRecordsTest, TheCheckedConstructorRefusesBrokenSettings)
{
    const Refusal refused[] = {
        {"maxSpeechDuration 0", 0, std::nullopt, 0.15, 0.3f},
        {"negativeThreshold 1.2", 14, 1.2f, 0.15, 0.3f},
        {"negativeThreshold NaN", 14, std::numeric_limits<float>::quiet_NaN(), 0.15, 0.3f},
        {"minSpeechDuration NaN", 14, std::nullopt, nan, 0.3f},
        {"maxSpeechDuration NaN", nan, std::nullopt, 0.15, 0.3f},
        {"silenceThresholdForSplit 1.5", 14, std::nullopt, 0.15, 1.5f},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        // Arguments in order: minSpeech, minSilence, maxSpeech, padding, split threshold, negative
        // threshold, offset, minSilenceAtMaxSpeech and the use-max-possible flag, matching the
        // defaults checked above.
        EXPECT_THROW(VadSegmentationConfig(r.minSpeech, 0.75, r.maxSpeech, 0.1, r.split, r.negative, 0.15f, 0.098,
                                           true),
                     std::invalid_argument);
    }
    try {
        VadSegmentationConfig(0.15, 0.75, 0, 0.1, 0.3f, std::nullopt, 0.15f, 0.098, true);
    } catch (const std::invalid_argument& error) {
        // The error message names the condition that failed, here "maxSpeechDuration > 0".
        EXPECT_NE(std::string(error.what()).find("maxSpeechDuration > 0"), std::string::npos);
    }

    const VadSegmentationConfig unlimited(0.15, 0.75, forever, 0.1, 0.3f, 0.4f, 0.15f, 0.098, false);
    EXPECT_EQ(unlimited.maxSpeechDuration, forever);
    EXPECT_EQ(unlimited.negativeThreshold, 0.4f);
    EXPECT_FALSE(unlimited.useMaxPossibleSilenceAtMaxSpeech);
}

TEST(VadRecordsTest, EffectiveNegativeThreshold)
{
    VadSegmentationConfig config;
    // With no explicit negative threshold the result is the threshold minus the 0.15 offset: 0.85
    // gives 0.70, while 0.1 would go negative and is floored to 0.01.
    EXPECT_EQ(config.effectiveNegativeThreshold(0.85f), 0.85f - 0.15f);
    EXPECT_EQ(config.effectiveNegativeThreshold(0.1f), 0.01f);
    config.negativeThreshold = 0.4f;
    // An explicit negative threshold wins whatever threshold is passed.
    EXPECT_EQ(config.effectiveNegativeThreshold(0.85f), 0.4f);
    EXPECT_EQ(config.effectiveNegativeThreshold(0.1f), 0.4f);
}

TEST(VadRecordsTest, SegmentSamples)
{
    const VadSegment segment{0.5, 1.25};
    // At 16 kHz, 0.5 s is sample 8000 and 1.25 s is sample 20000, so the count is 12000.
    EXPECT_EQ(segment.startSample(16000), 8000);
    EXPECT_EQ(segment.endSample(16000), 20000);
    EXPECT_EQ(segment.sampleCount(16000), 12000);
    EXPECT_EQ(segment.duration(), 0.75);
    // Truncated toward zero, each end on its own.
    EXPECT_EQ((VadSegment{0.00009, 0.00019}.sampleCount(16000)), 3 - 1);

    // Infinite, NaN or overflowing times (1e300 × 16000) throw invalid_argument at either end.
    for (const double bad : {forever, -forever, nan, 1e300}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((VadSegment{bad, 1}.startSample(16000)), std::invalid_argument);
        EXPECT_THROW((VadSegment{0, bad}.sampleCount(16000)), std::invalid_argument);
    }
}

TEST(VadRecordsTest, EventsAndErrors)
{
    const VadStreamEvent start{VadStreamEvent::Kind::speechStart, 10, std::nullopt};
    const VadStreamEvent end{VadStreamEvent::Kind::speechEnd, 20, 0.5};
    // Each event answers exactly one of isStart and isEnd, according to its kind.
    EXPECT_TRUE(start.isStart());
    EXPECT_FALSE(start.isEnd());
    EXPECT_TRUE(end.isEnd());
    EXPECT_FALSE(end.isStart());

    EXPECT_STREQ(VadError::modelProcessingFailed("x").what(), "Model processing failed: x");
    EXPECT_STREQ(VadError::notInitialized().what(), "VAD system not initialized");
    EXPECT_STREQ(VadError::modelLoadingFailed().what(), "Failed to load VAD model");
    EXPECT_EQ(VadError::modelLoadingFailed().kind(), VadError::Kind::modelLoadingFailed);
}

} // namespace
} // namespace murmurik::testing
