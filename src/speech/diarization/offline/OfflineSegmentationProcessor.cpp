/*
 * Turns a sample source into per-window segmentation results. segment walks window starts one step
 * apart and fills one reusable buffer, either by reading the whole window or by sliding the
 * previous one forward, then copies up to 32 windows into a pooled batch tensor for a single model
 * call. The returned score tensor is flattened and split back into windows. decodeWindow turns
 * each frame's class scores into normalized log-probabilities and, through the powerset membership
 * mask, into clamped per-speaker activities. Each decoded window is stored in the output and
 * passed to the handler until it asks to stop, while one Statistics value collects counts and
 * timings across all batches and is logged once at the end.
 */
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"

#include "speech/common/ANEMemoryUtils.h"
#include "speech/common/CancellationError.h"
#include "speech/common/Elapsed.h"
#include "speech/common/MultiArrayFloats.h"
#include "speech/common/ZeroCopyDiarizerFeatureProvider.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/Profiling.h"
#include "speech/diarization/offline/SaturatingCast.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace murmurik {

namespace {

using Clock = std::chrono::steady_clock;
// The number of powerset classes the decoding understands; probabilities and statistics for any
// class index from here on are dropped.
constexpr std::size_t classSlots = 8;

void checkCancellation(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

// The two known output names are tried first, then each reported feature in turn, so any single
// array output is accepted; with no array at all, the error lists every available name.
MLMultiArray scoresOf(const MLFeatureProvider& output)
{
    for (const char* name : {"segments", "log_probs"})
        if (auto array = output.multiArray(name))
            return array;
    const auto names = output.featureNames();
    for (const auto& name : names)
        if (auto array = output.multiArray(name))
            return array;
    std::string listed;
    for (const auto& name : names)
        listed += (listed.empty() ? "\"" : ", \"") + name + "\"";
    throw OfflineDiarizationError::processingFailed(
        "Segmentation model missing expected multiarray output. Available: [" + listed + "]");
}

} // namespace

OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : logger_("OfflineSegmentation"), memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>())
{
}

const std::vector<std::vector<std::int64_t>>& OfflineSegmentationProcessor::powerset()
{
    // Maps each class index to its active local speakers: 0 is silence, 1 to 3 are one speaker
    // each, 4 to 6 are the pairs and 7 is all three.
    static const std::vector<std::vector<std::int64_t>> table{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
    return table;
}

OfflineSegmentationProcessor::Membership OfflineSegmentationProcessor::membership()
{
    Membership mask{};
    const auto& table = powerset();
    // Row s gets a 1 in column c when speaker s belongs to class c; for example, speaker 0 is
    // marked in columns 1, 4, 5 and 7.
    for (std::size_t c = 0; c < table.size() && c < classSlots; ++c)
        for (const auto s : table[c])
            mask[static_cast<std::size_t>(s)][c] = 1.0f;
    return mask;
}

float OfflineSegmentationProcessor::logSumExp(std::span<const float> values)
{
    if (values.empty())
        return -std::numeric_limits<float>::infinity();
    // Shifting by the largest value keeps exp from overflowing; an infinite or NaN maximum is
    // returned unchanged, since subtracting it from itself would give NaN.
    const float m = *std::ranges::max_element(values);
    if (!std::isfinite(m))
        return m;
    float sum = 0;
    for (const float v : values)
        sum += std::exp(v - m);
    return m + std::log(sum);
}

std::vector<float> OfflineSegmentationProcessor::speakerActivities(std::span<const float> classProbabilities,
                                                                   const Membership& mask)
{
    std::vector<float> activities(mask.size(), 0.0f);
    for (std::size_t s = 0; s < mask.size(); ++s) {
        float sum = 0;
        for (std::size_t c = 0; c < classSlots && c < classProbabilities.size(); ++c)
            sum += mask[s][c] * classProbabilities[c];
        activities[s] = sum;
    }
    return activities;
}

void OfflineSegmentationProcessor::readWindow(const StreamingAudioSampleSource& source, std::int64_t start,
                                              std::span<float> window)
{
    const auto length = static_cast<std::int64_t>(window.size());
    // Clamped to [0, length]: with 100 samples, start 90 and length 20, this copies 10 samples and
    // zeroes the other 10; a start at or past the end copies nothing.
    const auto available = std::max<std::int64_t>(0, std::min(source.sampleCount() - start, length));
    if (available >= 1)
        source.copySamples(window.data(), start, available);
    std::fill(window.begin() + available, window.end(), 0.0f);
}

void OfflineSegmentationProcessor::slideWindow(const StreamingAudioSampleSource& source, std::int64_t start,
                                               std::int64_t step, std::span<float> window)
{
    const auto length = static_cast<std::int64_t>(window.size());
    // Needs step smaller than the window and a start exactly one step past the buffer's previous
    // start; the last length - step samples already held are then the first ones of the new
    // window.
    const auto keep = length - step;
    std::copy(window.begin() + step, window.end(), window.begin());
    const auto total = source.sampleCount();
    const auto from = start + keep;
    // With length 160000 and step 16000, the first 144000 samples are kept and at most 16000 are
    // read from start + 144000, fewer near the end, with the rest zeroed.
    const auto count = std::max<std::int64_t>(0, std::min(step, total - from));
    if (from != total && count > 0)
        source.copySamples(window.data() + keep, from, count);
    std::fill(window.begin() + keep + count, window.end(), 0.0f);
}

void OfflineSegmentationProcessor::warmUp(const MLModel& model, std::int64_t samplesPerWindow) const
{
    // The pool key depends only on the window length, and the prediction's result is ignored.
    const auto audio =
        memoryOptimizer_->getPooledBuffer("offline_segmentation_warmup_" + std::to_string(samplesPerWindow),
                                          {1, 1, samplesPerWindow}, MLMultiArrayDataType::float32);
    audio.fill(0);
    ZeroCopyDiarizerFeatureProvider::predict(model, "audio", audio);
}

OfflineSegmentationProcessor::DecodedWindow OfflineSegmentationProcessor::decodeWindow(std::span<const float> scores,
                                                                                       std::int64_t frames,
                                                                                       std::int64_t classes,
                                                                                       float onset, Statistics& stats)
{
    static const Membership mask = membership();
    const auto C = static_cast<std::size_t>(classes);
    DecodedWindow window;
    // Every value of both is set below.
    window.logProbs = FrameRows::unfilled(static_cast<std::size_t>(frames), C);
    window.speakerWeights = FrameRows::unfilled(static_cast<std::size_t>(frames), static_cast<std::size_t>(speakerCount));
    std::vector<float> exponentials(C);
    std::array<float, classSlots> probabilities{};
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* x = scores.data() + f * classes;
        // The first of equal maxima wins; because the start is the lowest finite float, a row of
        // only negative infinities or NaNs leaves class 0 as best.
        std::size_t best = 0;
        float bestScore = -3.4028235e38f;
        for (std::size_t c = 0; c < C; ++c)
            if (x[c] > bestScore) {
                bestScore = x[c];
                best = c;
            }
        // log-sum-exp around the largest score; the probabilities reuse its exponentials.
        const float m = C > 0 ? *std::max_element(x, x + C) : 0.0f;
        float sum = 0;
        for (std::size_t c = 0; c < C; ++c) {
            exponentials[c] = std::exp(x[c] - m);
            sum += exponentials[c];
        }
        // A finite maximum gives the usual shifted sum; otherwise the fallback returns the
        // non-finite maximum itself as the normalizer.
        const float lse = C > 0 && std::isfinite(m) ? m + std::log(sum) : logSumExp(std::span<const float>(x, C));
        const auto logRow = window.logProbs[static_cast<std::size_t>(f)];
        probabilities.fill(0.0f);
        // The exponentials already computed are divided by their sum where possible, otherwise
        // each probability is recomputed from its log-probability; classes past the eighth keep
        // log-probabilities but get no probability.
        const bool reuse = C > 0 && std::isfinite(m) && sum > 0;
        for (std::size_t c = 0; c < C; ++c) {
            logRow[c] = x[c] - lse;
            const float p = reuse ? exponentials[c] / sum : std::exp(logRow[c]);
            if (c < classSlots)
                probabilities[c] = p;
        }
        for (std::size_t c = 0; c < classSlots; ++c)
            stats.classSums[c] += probabilities[c];
        if (best < classSlots)
            ++stats.classCounts[best];
        const float p0 = probabilities[0];
        // Winner statistics count only frames whose best class names at least one speaker and lies
        // inside the model's class range; a best index above 7 is folded onto class 7 for this
        // test.
        const auto w = std::min<std::size_t>(best, classSlots - 1);
        if (!powerset()[w].empty() && w < C) {
            const float p = probabilities[w];
            ++stats.winningCount;
            stats.winningMin = std::min(stats.winningMin, p);
            stats.winningMax = std::max(stats.winningMax, p);
            for (std::size_t t = 0; t < winningThresholds.size(); ++t)
                stats.distribution[t] += p >= winningThresholds[t] ? 1 : 0;
            stats.winningSum += p;
            stats.emptyClassSum += p0;
        }
        const auto weights = window.speakerWeights[static_cast<std::size_t>(f)];
        for (std::size_t s = 0; s < static_cast<std::size_t>(speakerCount); ++s) {
            // Activity sums the probability of every class containing the speaker: with p(class 4)
            // = 0.6, p(class 1) = 0.3 and p(class 0) = 0.1, speakers 0, 1 and 2 get 0.9, 0.6 and
            // 0, so with onset 0.5 the first two count. The clamp covers rounding past 1.
            float activity = 0;
            for (std::size_t c = 0; c < classSlots; ++c)
                activity += mask[s][c] * probabilities[c];
            weights[s] = std::clamp(activity, 0.0f, 1.0f);
            window.speechFrameCounts[s] += weights[s] >= onset ? 1 : 0;
        }
        // A frame is speech when one minus the silence probability reaches the onset; in the
        // example above, 0.9 qualifies.
        if (std::clamp(1.0f - p0, 0.0f, 1.0f) >= onset)
            ++stats.speechFrames;
    }
    return window;
}

void OfflineSegmentationProcessor::Statistics::log(const AppLogger& logger, std::int64_t frames, std::int64_t windows,
                                                   double frameDuration) const
{
    std::int64_t total = 0;
    for (const auto count : classCounts)
        total += count;
    if (total > 0) {
        const auto speech = total - classCounts[0];
        logger.debug(fmt::format("Segmentation histogram: speechFrames={} totalFrames={} speechRatio={:.3f} "
                                 "avgNonSpeechProb={:.3f}",
                                 speech, total, static_cast<double>(speech) / static_cast<double>(total),
                                 classSums[0] / static_cast<float>(total)));
    }
    if (frames * windows >= 1) {
        const auto all = frames * windows;
        logger.debug(fmt::format("Segmentation mask speech frames = {} / {} (ratio={:.3f}, speechSeconds≈{:.1f}s)",
                                 speechFrames, all, static_cast<double>(speechFrames) / static_cast<double>(all),
                                 frameDuration * static_cast<double>(speechFrames)));
    }
    if (winningCount > 0) {
        const auto n = static_cast<double>(winningCount);
        logger.debug(fmt::format("Winning speaker probability stats: count={}, avg={:.3f}, min={:.3f}, max={:.3f}",
                                 winningCount, winningSum / n, winningMin, winningMax));
        std::string entries;
        for (std::size_t i = 0; i < distribution.size(); ++i)
            entries += fmt::format("{}≥{:.3f}:{}", i ? ", " : "", winningThresholds[i], distribution[i]);
        logger.debug("Winning probability distribution " + entries);
        logger.debug(fmt::format("Empty-class probability on speech frames: avg={:.3f}", emptyClassSum / n));
    }
    if (windowsPrepared >= 1) {
        const double prepareMs = milliseconds(prepare), predictionMs = milliseconds(prediction);
        const auto w = static_cast<double>(windowsPrepared);
        const auto line = fmt::format("Segmentation timings: windows={} prepareTotal={:.2f}ms (perWindow={:.4f}ms) "
                                      "predictionTotal={:.2f}ms (perWindow={:.4f}ms)",
                                      windowsPrepared, prepareMs, prepareMs / w, predictionMs, predictionMs / w);
        logger.debug(line);
        logProfiling(line);
    }
}

SegmentationOutput OfflineSegmentationProcessor::segment(const StreamingAudioSampleSource& audioSource,
                                                         const MLModel& model, const OfflineDiarizerConfig& config,
                                                         const ChunkHandler& chunkHandler, std::stop_token stop) const
{
    const auto totalSamples = audioSource.sampleCount();
    if (totalSamples <= 0)
        throw OfflineDiarizationError::noSpeechDetected();
    const auto W = config.samplesPerWindow();
    const auto S = config.samplesPerStep();
    const float onset = config.speechOnsetThreshold();
    const double sampleRate = static_cast<double>(config.sampleRate());
    // One buffer serves every window, so sliding can reuse the previous window's overlap, across
    // batch boundaries too; a negative window size gives an empty buffer.
    std::vector<float> window(static_cast<std::size_t>(std::max<std::int64_t>(W, 0)), 0.0f);
    std::vector<std::int64_t> starts;
    starts.reserve(maxBatchWindows);
    logger_.debug(fmt::format("Offline segmentation: chunkSize={}, stepSize={}, totalSamples={}", W, S, totalSamples));
    // A failed warm-up is only logged; just std::exception types are caught, anything else
    // propagates.
    try {
        warmUp(model, W);
    } catch (const std::exception& error) {
        logger_.debug(std::string("Segmentation warmup skipped due to error: ") + error.what());
    }
    checkCancellation(stop);

    SegmentationOutput output;
    output.numSpeakers = speakerCount;
    Statistics stats;
    std::int64_t nextStart = 0, previousStart = 0, chunkIndex = 0;
    bool firstWindow = true;
    bool handlerEnabled = static_cast<bool>(chunkHandler);
    std::int64_t frames = 0;
    double frameDuration = 0;
    bool firstBatch = true;
    // The model's input length comes from the configured duration, saturated into the 64-bit
    // range; each row receives min(W, this) samples from the window buffer.
    const auto inputWindow = saturatingInt64(config.windowDuration() * sampleRate);

    while (nextStart < totalSamples) {
        starts.clear();
        // Collects up to 32 starts one step apart; a start that would overflow on the next step
        // jumps to totalSamples, ending both this loop and the outer one.
        for (std::int64_t s = nextStart;
             s<totalSamples&& static_cast<std::int64_t>(starts.size()) < maxBatchWindows; s = s>
                         std::numeric_limits<std::int64_t>::max() -
                     S
                 ? totalSamples
                 : s + S)
            starts.push_back(s);
        if (starts.empty()) {
            if (firstBatch)
                throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");
            break;
        }
        firstBatch = false;
        const auto n = static_cast<std::int64_t>(starts.size());
        const auto input =
            memoryOptimizer_->getPooledBuffer(fmt::format("offline_segmentation_audio_{}_{}", n, inputWindow),
                                              {n, 1, inputWindow}, MLMultiArrayDataType::float32);

        const auto prepareStarted = Clock::now();
        float* rows = input.floatData();
        const auto rowStride = input.strides()[0];
        for (std::int64_t i = 0; i < n; ++i) {
            const auto start = starts[static_cast<std::size_t>(i)];
            // Sliding is used only for overlapping windows at exactly the next step; the first
            // window, a gap, or steps of a window or more read the whole window afresh.
            if (S < W && !firstWindow && start == previousStart + S)
                slideWindow(audioSource, start, S, window);
            else
                readWindow(audioSource, start, window);
            firstWindow = false;
            previousStart = start;
            std::copy_n(window.begin(), std::min<std::int64_t>(W, inputWindow), rows + i * rowStride);
        }
        stats.prepare += Clock::now() - prepareStarted;
        stats.windowsPrepared += n;

        const ZeroCopyDiarizerFeatureProvider features({{"audio", MLFeatureValue(input)}});
        const MLPredictionOptions options;
        ANEMemoryUtils::prefetchToNeuralEngine(input);
        auto interval = signposter_.beginInterval("Segmentation Model Prediction");
        checkCancellation(stop);
        const auto predictionStarted = Clock::now();
        std::shared_ptr<const MLFeatureProvider> result;
        // The signpost interval is closed before a failure is rethrown, so a failing prediction
        // still ends its interval.
        try {
            result = model.prediction(features, options);
        } catch (...) {
            signposter_.endInterval(interval);
            throw;
        }
        stats.prediction += Clock::now() - predictionStarted;
        signposter_.endInterval(interval);

        const auto scores = scoresOf(*result);
        const auto& shape = scores.shape();
        if (shape.size() != 2 && shape.size() != 3)
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " +
                                                            MLMultiArray::shapeText(shape));
        // A 2-D result is one window of [frames, classes], a 3-D one [windows, frames, classes];
        // at most n windows are decoded even if the model returns more.
        const auto outWindows = shape.size() == 2 ? 1 : shape[0];
        frames = shape[shape.size() - 2];
        const auto classes = shape.back();
        // More classes than the powerset has is logged but not fatal: their log-probabilities are
        // kept, but they add nothing to activities.
        if (classes > static_cast<std::int64_t>(powerset().size()))
            logger_.error(fmt::format("Segmentation model returned {} classes but only {} powerset entries available",
                                      classes, powerset().size()));
        // For example, a 10-second window with 500 frames gives 0.02 seconds per frame; frames and
        // this duration are overwritten per batch, so the output records the last batch's values.
        frameDuration = config.windowDuration() / static_cast<double>(frames);
        const auto values = logicalFloats(scores);

        for (std::int64_t u = 0; u < outWindows && u < n; ++u) {
            auto decoded =
                decodeWindow(std::span<const float>(values).subspan(static_cast<std::size_t>(u * frames * classes),
                                                                    static_cast<std::size_t>(frames * classes)),
                             frames, classes, onset, stats);
            auto& logRows = decoded.logProbs;
            auto& weightRows = decoded.speakerWeights;
            const auto& chunkSpeech = decoded.speechFrameCounts;
            // Offset in seconds of the window's first sample: start 160000 at 16000 Hz gives 10.0.
            const double offset = static_cast<double>(starts[static_cast<std::size_t>(u)]) / sampleRate;
            output.chunkOffsets.push_back(offset);
            output.logProbs.push_back(logRows);
            output.speakerWeights.push_back(weightRows);
            // The rows were already copied into the output above, so moving them into the chunk
            // leaves the output intact; after the handler answers true it is skipped, but decoding
            // goes on.
            if (handlerEnabled &&
                chunkHandler({chunkIndex, offset, frameDuration, std::move(logRows), std::move(weightRows)}))
                handlerEnabled = false;
            if (chunkIndex == 0)
                logger_.debug(fmt::format("Chunk 0 speaker frame counts: [{}, {}, {}]", chunkSpeech[0], chunkSpeech[1],
                                          chunkSpeech[2]));
            ++chunkIndex;
        }
        checkCancellation(stop);
        const auto last = starts.back();
        nextStart = last > std::numeric_limits<std::int64_t>::max() - S ? totalSamples : last + S;
    }

    output.numChunks = chunkIndex;
    output.numFrames = frames;
    output.frameDuration = frameDuration;
    stats.log(logger_, frames, chunkIndex, frameDuration);
    return output;
}

} // namespace murmurik
