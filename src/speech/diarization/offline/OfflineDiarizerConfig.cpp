/*
 * Builds configurations, checks them and derives window and step lengths in samples. The flat
 * constructor routes each leaf argument into its stage group, and defaultConfig combines the
 * community settings. validate applies the rules in a fixed order. samplesPerStep is derived from
 * samplesPerWindow, so both rest on the same conversion.
 */
#include "speech/diarization/offline/OfflineDiarizerConfig.h"

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/SaturatingCast.h"
#include "speech/recognizer/AudioConverter.h"

#include <algorithm>
#include <cmath>

namespace murmurik {

namespace {

// Number text for the error messages, one overload each for the double and float settings.
std::string text(double value)
{
    return shortestDecimal(value);
}
std::string text(float value)
{
    return shortestDecimal(value);
}

} // namespace

const OfflineDiarizerConfig::Segmentation& OfflineDiarizerConfig::Segmentation::community()
{
    // Function-local static: built on the first call, once even if several threads call at the
    // same time, and every later call returns the same object.
    static const Segmentation shared{};
    return shared;
}

// The Segmentation group takes these in another order than this list: window, rate, minDurationOn,
// minDurationOff, stepRatio, onset, offset.
OfflineDiarizerConfig::OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
                                             std::int64_t sampleRate, double segmentationStepRatio,
                                             std::int64_t embeddingBatchSize, bool embeddingExcludeOverlap,
                                             double minSegmentDuration, double minGapDuration,
                                             float speechOnsetThreshold, float speechOffsetThreshold,
                                             double segmentationMinDurationOn, double segmentationMinDurationOff,
                                             std::int64_t maxVBxIterations, double convergenceTolerance,
                                             std::optional<std::string> embeddingExportPath)
    : segmentation(windowDuration, sampleRate, segmentationMinDurationOn, segmentationMinDurationOff,
                   segmentationStepRatio, speechOnsetThreshold, speechOffsetThreshold),
      embedding(embeddingBatchSize, embeddingExcludeOverlap, minSegmentDuration),
      clustering(clusteringThreshold, Fa, Fb), vbx(maxVBxIterations, convergenceTolerance),
      postProcessing(minGapDuration), export_(std::move(embeddingExportPath))
{
}

OfflineDiarizerConfig OfflineDiarizerConfig::defaultConfig()
{
    // Each call returns a fresh value; its segmentation group is copied from the shared instance.
    return {Segmentation::community(), Embedding::community(),      Clustering::community(),
            VBx::community(),          PostProcessing::community(), Export::none()};
}

void OfflineDiarizerConfig::validate() const
{
    using Error = OfflineDiarizationError;
    // Each comparison is written so that NaN fails it.
    const auto& s = segmentation;
    // Upper bound sqrt(2), about 1.414; this rule is checked first, so a config with several
    // faults reports the threshold.
    if (!(clustering.threshold > 0 && clustering.threshold <= std::sqrt(2.0)))
        throw Error::invalidConfiguration("clustering.threshold must be within (0, sqrt(2)], got " +
                                          text(clustering.threshold));
    if (!(clustering.warmStartFa > 0 && clustering.warmStartFb > 0))
        throw Error::invalidConfiguration("clustering warm-start Fa/Fb must be positive (Fa=" +
                                          text(clustering.warmStartFa) + ", Fb=" + text(clustering.warmStartFb) + ")");
    if (!(s.windowDurationSeconds > 0))
        throw Error::invalidConfiguration("segmentation.windowDurationSeconds must be positive, got " +
                                          text(s.windowDurationSeconds));
    // sampleRate is an integer, so only the lower bound is checked; 0 or a negative rate fails.
    if (s.sampleRate < 1)
        throw Error::invalidConfiguration("sampleRate must be positive");
    if (!(s.stepRatio > 0 && s.stepRatio <= 1))
        throw Error::invalidConfiguration("segmentation.stepRatio must be within (0, 1], got " + text(s.stepRatio));
    // Batch size must lie in 1 to 32; the community default sits at the top of that range.
    if (embedding.batchSize < 1)
        throw Error::invalidBatchSize("embeddingBatchSize must be > 0");
    if (embedding.batchSize > 32)
        throw Error::invalidBatchSize("embeddingBatchSize must be <= 32 to fit PLDA batch limits");
    if (vbx.maxIterations < 1)
        throw Error::invalidConfiguration("maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    if (!(vbx.convergenceTolerance > 0))
        throw Error::invalidConfiguration("convergenceTolerance must be positive");
    if (!(embedding.minSegmentDurationSeconds >= 0))
        throw Error::invalidConfiguration("embedding.minSegmentDuration must be >= 0");
    if (!(postProcessing.minGapDurationSeconds >= 0))
        throw Error::invalidConfiguration("minGapDuration must be >= 0");
    if (!(s.minDurationOn >= 0))
        throw Error::invalidConfiguration("segmentation.minDurationOn must be >= 0");
    if (!(s.minDurationOff >= 0))
        throw Error::invalidConfiguration("segmentation.minDurationOff must be >= 0");
    if (!(s.speechOnsetThreshold >= 0 && s.speechOnsetThreshold <= 1))
        throw Error::invalidConfiguration("speechOnsetThreshold must be within [0, 1], got " +
                                          text(s.speechOnsetThreshold));
    // Checked after the onset, so the offset is compared against an onset already known to lie in
    // [0, 1]; equal thresholds pass.
    if (!(s.speechOffsetThreshold >= 0 && s.speechOffsetThreshold <= s.speechOnsetThreshold))
        throw Error::invalidConfiguration("speechOffsetThreshold must be within [0, speechOnsetThreshold], got " +
                                          text(s.speechOffsetThreshold));
}

std::int64_t OfflineDiarizerConfig::samplesPerWindow() const
{
    // The default 10 s at 16000 Hz gives 160000 samples.
    return saturatingInt64(segmentation.windowDurationSeconds * static_cast<double>(segmentation.sampleRate));
}

std::int64_t OfflineDiarizerConfig::samplesPerStep() const
{
    const auto window = static_cast<double>(samplesPerWindow());
    // Uses the already converted window: the default ratio 0.2 gives 32000, and a ratio so small
    // that the product converts to 0 still gives 1.
    return std::max<std::int64_t>(1, saturatingInt64(segmentation.stepRatio * window));
}

} // namespace murmurik
