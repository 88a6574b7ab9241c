#pragma once
// Runs the offline pipeline's two embedding models: the filter bank ("audio" in,
// "fbank_features" out) and the speaker embedding model (those features plus a frame
// weight mask in, "embedding" out). Construction checks the models' features and learns
// the input shapes from their descriptions. Copies share the models and the pool.
#include "speech/common/ANEMemoryOptimizer.h"
#include "speech/common/AppLogger.h"
#include "speech/common/AsyncStream.h"
#include "speech/common/CoreML.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/PLDATransform.h"
#include "speech/diarization/offline/SegmentationChunk.h"
#include "speech/diarization/offline/SegmentationOutput.h"
#include "speech/diarization/offline/TimedEmbedding.h"
#include "speech/recognizer/StreamingAudioSampleSource.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace murmurik {

class OfflineEmbeddingExtractor {
public:
    // Throws OfflineDiarizationError::processingFailed (after logging the text at error) when a
    // model lacks a feature the pipeline needs.
    OfflineEmbeddingExtractor(MLModel fbankModel, MLModel embeddingModel, PLDATransform pldaTransform,
                              OfflineDiarizerConfig config);

    const MLModel& fbankModel() const { return fbankModel_; }
    const MLModel& embeddingModel() const { return embeddingModel_; }
    const PLDATransform& pldaTransform() const { return pldaTransform_; }
    const OfflineDiarizerConfig& config() const { return config_; }
    const AppLogger& logger() const { return logger_; }
    ANEMemoryOptimizer& memoryOptimizer() const { return *memoryOptimizer_; }
    const Shape& fbankInputShape() const { return fbankInputShape_; }
    const Shape& weightInputShape() const { return weightInputShape_; }
    std::int64_t audioSampleCount() const { return audioSampleCount_; }
    std::int64_t weightFrameCount() const { return weightFrameCount_; }
    std::int64_t modelBatchLimit() const { return modelBatchLimit_; }

    static constexpr const char* fbankInputName = "audio";
    static constexpr const char* fbankOutputName = "fbank_features";
    static constexpr const char* fbankFeatureName = "fbank_features";
    static constexpr const char* weightInputName = "weights";
    static constexpr const char* embeddingOutputName = "embedding";

    // The embedding stage: one embedding per usable (chunk, local speaker) pair of the stream,
    // in chunk then speaker order, each with its PLDA projection. Windows go to the filter bank
    // in batches, embeddings to the PLDA transform in batches. Fails with the stream's error,
    // or CancellationError at the next chunk once `stop` is requested; nothing gathered is kept.
    // One extractor serves one run at a time (the pooled weight matrices are its own).
    std::vector<TimedEmbedding> extractEmbeddings(const StreamingAudioSampleSource& audioSource,
                                                  AsyncStream<SegmentationChunk>& segmentationStream,
                                                  std::stop_token stop = {}) const;
    // The same over samples in memory and a finished segmentation.
    std::vector<TimedEmbedding> extractEmbeddings(std::vector<float> audio, const SegmentationOutput& segmentation,
                                                  std::stop_token stop = {}) const;

    // One filter-bank call and one embedding call on zeros.
    void warmUpModels() const;
    // Zeros, then the first min(elements, audioSampleCount, count) samples.
    MLMultiArray makeAudioArray(const float* samples, std::int64_t count) const;
    // The same with the samples of the source from `offset` on, copied straight into the array.
    MLMultiArray makeAudioArray(const StreamingAudioSampleSource& source, std::int64_t offset,
                                std::int64_t count) const;
    // One batch prediction; the features of each input, in order.
    std::vector<MLMultiArray> runFbankBatch(const std::vector<MLMultiArray>& audio) const;
    MLMultiArray runFbank(const MLMultiArray& audio) const;
    // Zeros, then the first min(elements, weightFrameCount, mask length) weights.
    MLMultiArray makeWeightsArray(std::span<const float> weights) const;
    // The embedding as 32-bit floats, whatever element type the model gave.
    std::vector<float> runEmbedding(const MLMultiArray& fbankFeatures, const MLMultiArray& weights) const;

    // Copies count floats from source + offset; nothing when there is no destination or it is
    // the very same memory.
    static void copyFloats(const float* source, std::int64_t offset, std::int64_t count, float* destination);

    // The description rules that size the inputs (a dimension below 1 is flexible).
    static std::int64_t lastDimension(const MLMultiArrayConstraint* constraint, std::int64_t fallback);
    static std::size_t dimensionCount(const MLMultiArrayConstraint* constraint);
    static Shape mergedShape(const Shape& shape, const Shape& preferred);
    static Shape resolvedShape(const MLMultiArrayConstraint* constraint, const Shape& preferred);

private:
    MLMultiArray makeFilledArray(const Shape& shape, const float* values, std::int64_t count) const;
    // Puts count values into a zeroed array by logical index.
    static void fill(const MLMultiArray& array, const float* values, std::int64_t count);

    MLModel fbankModel_;
    MLModel embeddingModel_;
    PLDATransform pldaTransform_;
    OfflineDiarizerConfig config_;
    AppLogger logger_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    Shape fbankInputShape_;
    Shape weightInputShape_;
    std::int64_t audioSampleCount_ = 0;
    std::int64_t weightFrameCount_ = 0;
    std::int64_t modelBatchLimit_ = 1;
};

} // namespace murmurik
