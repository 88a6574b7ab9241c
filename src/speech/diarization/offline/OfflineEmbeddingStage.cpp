// The embedding stage of OfflineEmbeddingExtractor: windows, filter-bank batches, speaker
// masks, embeddings and PLDA batches.
#include "speech/common/CancellationError.h"
#include "speech/diarization/offline/EmbeddingStageStatistics.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/Profiling.h"
#include "speech/diarization/offline/SaturatingCast.h"
#include "speech/diarization/offline/SpeakerMasks.h"
#include "speech/recognizer/ArrayAudioSampleSource.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace murmurik {

namespace {

using Clock = std::chrono::steady_clock;

// Data for one window, kept beside its audio array until the filter-bank batch runs;
// speakerWeights is moved out of the chunk and holds one row per frame with one column per local
// speaker.
struct ChunkBatchInfo {
    std::int64_t chunkIndex;
    double chunkOffsetSeconds;
    double frameDuration;
    FrameRows speakerWeights;
};

// One pass of the embedding stage over a stream: windows collect until a filter-bank batch fills,
// each window's speakers are embedded, and the embeddings collect until a PLDA batch fills.
class StageRun {
public:
    // Filter-bank batches are the model batch limit capped at 32, and PLDA batches are the
    // configured embedding batch size capped by that limit and raised to at least 1; for example,
    // a limit of 64 with a configured 16 gives 32 and 16.
    StageRun(const OfflineEmbeddingExtractor& extractor, std::stop_token stop)
        : extractor_(extractor), config_(extractor.config()), stop_(std::move(stop)),
          fbankBatchSize_(std::min<std::int64_t>(extractor.modelBatchLimit(), 32)),
          pldaBatchSize_(std::max<std::int64_t>(1, std::min(config_.embeddingBatchSize(), extractor.modelBatchLimit())))
    {
        results_.reserve(static_cast<std::size_t>(8 * pldaBatchSize_));
        windowAudio_.reserve(static_cast<std::size_t>(fbankBatchSize_));
        windowInfo_.reserve(static_cast<std::size_t>(fbankBatchSize_));
        pendingEmbeddings_.reserve(static_cast<std::size_t>(pldaBatchSize_));
        pending_.reserve(static_cast<std::size_t>(pldaBatchSize_));
    }

    std::vector<TimedEmbedding> run(const StreamingAudioSampleSource& source, AsyncStream<SegmentationChunk>& stream)
    {
        // A negative window length becomes 0, which makes every window empty, so every chunk is
        // skipped.
        const auto windowSamples = std::max<std::int64_t>(0, config_.samplesPerWindow());
        const auto totalSamples = source.sampleCount();
        // A failed warm-up is only logged at debug level, and the stage carries on.
        try {
            extractor_.warmUpModels();
        } catch (const std::exception& error) {
            extractor_.logger().debug(std::string("Embedding warmup skipped due to error: ") + error.what());
        }

        for (;;) {
            // Stop is checked after every wait, so a stop request throws even when a chunk did
            // arrive; an empty result means the stream has finished.
            auto chunk = stream.next(stop_);
            if (stop_.stop_requested())
                throw CancellationError();
            if (!chunk)
                break;
            const auto frames = static_cast<std::int64_t>(chunk->speakerWeights.size());
            if (frames == 0)
                continue;
            const double windowSeconds = config_.windowDuration();
            // Without a frame duration, the window length is split over the frames; for example,
            // 10 s over 500 frames gives 0.02 s.
            const double frameDuration =
                chunk->frameDuration > 0 ? chunk->frameDuration : windowSeconds / static_cast<double>(frames);
            // A non-finite offset falls back to the chunk's slot; for example, chunk 3 of 10 s
            // windows starts at 30 s.
            const double offset = std::isfinite(chunk->chunkOffsetSeconds)
                ? chunk->chunkOffsetSeconds
                : windowSeconds * static_cast<double>(chunk->chunkIndex);
            // For example, 30 s at 16000 Hz is sample 480000; the result saturates into int64 and
            // is clamped to the source length.
            const auto startSample = saturatingInt64(std::round(offset * static_cast<double>(config_.sampleRate())));
            const auto start = std::clamp<std::int64_t>(startSample, 0, std::max<std::int64_t>(totalSamples, 0));
            // Comparing against the remaining count means start + windowSamples is formed only
            // when it fits. With 500000 samples, start 480000 and a 160000-sample window, the end
            // becomes 500000, and makeAudioArray zero-pads the other 140000.
            const auto end = windowSamples > totalSamples - start ? totalSamples : start + windowSamples;
            if (end - start <= 0)
                continue;
            // windowAudio_ and windowInfo_ grow in lockstep, and runFbankBatch pairs them by
            // index.
            windowAudio_.push_back(extractor_.makeAudioArray(source, start, end - start));
            ++stats_.windows;
            windowInfo_.push_back({chunk->chunkIndex, offset, frameDuration, std::move(chunk->speakerWeights)});
            if (static_cast<std::int64_t>(windowAudio_.size()) == fbankBatchSize_)
                runFbankBatch();
        }
        // The last partial filter-bank batch must run before the last PLDA batch, because
        // embedding those windows adds to pending_.
        if (!windowAudio_.empty())
            runFbankBatch();
        if (!pending_.empty())
            runPldaBatch();

        extractor_.logger().debug(stats_.masksLine(results_.size()));
        if (const auto timing = stats_.timingLine()) {
            extractor_.logger().debug(*timing);
            logProfiling(*timing);
        }
        // The run object is a temporary used once, so its results can be moved out.
        return std::move(results_);
    }

private:
    // The feature count is checked before any window of the batch is embedded, so a mismatch
    // throws before pending_ changes for that batch.
    void runFbankBatch()
    {
        const auto started = Clock::now();
        const auto features = extractor_.runFbankBatch(windowAudio_);
        stats_.fbankTotal += Clock::now() - started;
        ++stats_.fbankBatches;
        if (features.size() != windowAudio_.size())
            throw OfflineDiarizationError::processingFailed(
                fmt::format("FBANK batch produced mismatched output count ({} vs {})", features.size(),
                            windowAudio_.size()));
        for (std::size_t i = 0; i < features.size(); ++i)
            embedWindow(windowInfo_[i], features[i]);
        windowAudio_.clear();
        windowInfo_.clear();
    }

    // The frame count n comes from the row count and the speaker count k from the first row's
    // width; each of the k speaker columns becomes at most one embedding.
    void embedWindow(const ChunkBatchInfo& info, const MLMultiArray& features)
    {
        const auto& weights = info.speakerWeights;
        const auto n = static_cast<std::int64_t>(weights.size());
        if (n == 0)
            return;
        const auto k = static_cast<std::int64_t>(weights.front().size());
        if (k == 0)
            return;
        // Both values are computed once per window and shared by every speaker's mask choice.
        const float minimumActivity = SpeakerMasks::minimumActivity(config_.minSegmentDuration(), info.frameDuration);
        const auto overlaps = SpeakerMasks::overlapFlags(weights, config_.embeddingExcludeOverlap());

        // The buffer names carry the shape, so every window with the same n and k reuses the same
        // two matrices; their contents are overwritten on each call.
        auto& pool = extractor_.memoryOptimizer();
        const auto frameMajor = pool.getPooledBuffer(fmt::format("offline_embedding_row_major_{}_{}", n, k), {n, k},
                                                     MLMultiArrayDataType::float32);
        const auto speakerMajor = pool.getPooledBuffer(fmt::format("offline_embedding_transposed_{}_{}", k, n), {k, n},
                                                       MLMultiArrayDataType::float32);
        // Zeroing first leaves zeros where a row is shorter than k, and rows wider than k are cut
        // to k.
        frameMajor.fill(0);
        float* rows = frameMajor.floatData();
        // Addressing goes through the array's own row stride rather than k.
        const auto rowStride = frameMajor.strides()[0];
        for (std::int64_t f = 0; f < n; ++f) {
            const auto& row = weights[static_cast<std::size_t>(f)];
            std::copy_n(row.begin(), std::min<std::int64_t>(k, static_cast<std::int64_t>(row.size())),
                        rows + f * rowStride);
        }
        float* columns = speakerMajor.floatData();
        const auto columnStride = speakerMajor.strides()[0];
        // The transpose lays each speaker's n frame weights out contiguously, so one copy_n per
        // speaker fills fullMask.
        for (std::int64_t s = 0; s < k; ++s)
            for (std::int64_t f = 0; f < n; ++f)
                columns[s * columnStride + f] = rows[f * rowStride + s];

        std::vector<float> fullMask(static_cast<std::size_t>(n));
        for (std::int64_t s = 0; s < k; ++s) {
            auto started = Clock::now();
            std::copy_n(columns + s * columnStride, n, fullMask.begin());
            // A column whose weights sum to zero or less counts as an empty mask without calling
            // choose.
            if (SpeakerMasks::sum(fullMask) <= 0) {
                stats_.maskPrepTotal += Clock::now() - started;
                ++stats_.emptyMasks;
                continue;
            }
            auto choice = SpeakerMasks::choose(fullMask, overlaps, minimumActivity);
            stats_.fallbackMasks += choice.fallback ? 1 : 0;
            const auto prepared = Clock::now();
            stats_.maskPrepTotal += prepared - started;
            if (choice.activeWeight <= 0) {
                ++stats_.emptyMasks;
                continue;
            }
            // The mask is resampled to the model's weight frame count; an empty or zero-sum result
            // is counted as empty and gets no embedding.
            const auto resampled = resampler_.resample(choice.mask, extractor_.weightFrameCount());
            const auto resampledAt = Clock::now();
            if (resampled.empty() || SpeakerMasks::sum(resampled) <= 0) {
                stats_.resampleTotal += resampledAt - prepared;
                ++stats_.emptyMasks;
                continue;
            }
            stats_.resampleTotal += resampledAt - prepared;
            // Every speaker of the window reuses the same filter-bank features and differs only in
            // its weights.
            auto embedding = extractor_.runEmbedding(features, extractor_.makeWeightsArray(resampled));
            stats_.embeddingTotal += Clock::now() - resampledAt;

            // endFrame is taken as inclusive: with offset 30 s, frames of 0.02 s and active frames
            // 10 to 59, the times run from 30.2 s to 31.2 s.
            const auto [startFrame, endFrame] = SpeakerMasks::activeSpan(choice.mask);
            ++stats_.validMasks;
            stats_.activeWeightTotal += static_cast<double>(choice.activeWeight);
            TimedEmbedding pending;
            pending.chunkIndex = info.chunkIndex;
            pending.speakerIndex = s;
            pending.startFrame = startFrame;
            pending.endFrame = endFrame;
            pending.frameWeights = std::move(choice.mask);
            pending.startTime = info.chunkOffsetSeconds + info.frameDuration * static_cast<double>(startFrame);
            pending.endTime = info.chunkOffsetSeconds + info.frameDuration * static_cast<double>(endFrame + 1);
            // The PLDA input is copied before the record takes the embedding; the two vectors must
            // stay in the same order, because the rho vectors come back by position.
            pendingEmbeddings_.push_back(embedding);
            pending.embedding256 = std::move(embedding);
            pending_.push_back(std::move(pending));
            // A full PLDA batch runs at once, even in the middle of a window's speakers.
            if (static_cast<std::int64_t>(pending_.size()) == pldaBatchSize_)
                runPldaBatch();
        }
        // This counts all k columns, including those skipped as empty.
        stats_.evaluatedMasks += k;
    }

    // The stop token passes to the transform; rho vectors are matched to pending records by
    // position, so results keep chunk then speaker order.
    void runPldaBatch()
    {
        const auto started = Clock::now();
        auto rho = extractor_.pldaTransform().transform(pendingEmbeddings_, stop_);
        stats_.pldaTotal += Clock::now() - started;
        stats_.rhoVectors += static_cast<std::int64_t>(rho.size());
        ++stats_.pldaBatches;
        if (rho.size() != pending_.size())
            throw OfflineDiarizationError::processingFailed(
                fmt::format("PldaRho batch size mismatch (expected {}, got {})", pending_.size(), rho.size()));
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            pending_[i].rho128 = std::move(rho[i]);
            results_.push_back(std::move(pending_[i]));
        }
        pending_.clear();
        pendingEmbeddings_.clear();
    }

    const OfflineEmbeddingExtractor& extractor_;
    const OfflineDiarizerConfig& config_;
    std::stop_token stop_;
    const std::int64_t fbankBatchSize_;
    const std::int64_t pldaBatchSize_;
    EmbeddingStageStatistics stats_;
    MaskResampler resampler_;
    std::vector<MLMultiArray> windowAudio_;
    std::vector<ChunkBatchInfo> windowInfo_;
    std::vector<std::vector<float>> pendingEmbeddings_;
    // Every field but rho128, until the PLDA batch of the embedding has run.
    std::vector<TimedEmbedding> pending_;
    std::vector<TimedEmbedding> results_;
};

} // namespace

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(
    const StreamingAudioSampleSource& audioSource, AsyncStream<SegmentationChunk>& segmentationStream,
    std::stop_token stop) const
{
    return StageRun(*this, std::move(stop)).run(audioSource, segmentationStream);
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(std::vector<float> audio,
                                                                         const SegmentationOutput& segmentation,
                                                                         std::stop_token stop) const
{
    // Every chunk is yielded and the stream is finished before the stage reads it, so each call to
    // next returns at once.
    const ArrayAudioSampleSource source(std::move(audio));
    auto [stream, continuation] = AsyncStream<SegmentationChunk>::makeStream();
    for (std::int64_t i = 0; i < segmentation.numChunks; ++i) {
        const auto c = static_cast<std::size_t>(i);
        // Chunks without weights are skipped, but later chunks keep their original index i, so
        // chunk indices still match the segmentation.
        if (c >= segmentation.speakerWeights.size() || segmentation.speakerWeights[c].empty())
            continue;
        // Missing offsets fall back to i window lengths, and missing log probabilities to an empty
        // set of rows.
        continuation.yield(
            {i,
             c < segmentation.chunkOffsets.size() ? segmentation.chunkOffsets[c]
                                                  : static_cast<double>(i) * config_.windowDuration(),
             segmentation.frameDuration,
             c < segmentation.logProbs.size() ? segmentation.logProbs[c] : FrameRows{},
             segmentation.speakerWeights[c]});
    }
    continuation.finish();
    return extractEmbeddings(source, stream, std::move(stop));
}

} // namespace murmurik
