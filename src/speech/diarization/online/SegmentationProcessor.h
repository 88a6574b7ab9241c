#pragma once
// Runs the segmentation model on one chunk and turns its per-frame powerset scores into the activity of three
// local speaker slots.
#include "speech/common/ANEMemoryOptimizer.h"
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace murmurik {

// [batch][frame][slot], each value 0 or 1.
using SpeakerActivity = std::vector<std::vector<std::vector<float>>>;

class SegmentationProcessor {
public:
    static constexpr std::int64_t slotCount = 3;
    static constexpr std::int64_t powersetClassCount = 7;

    struct Result {
        SpeakerActivity segments;
        std::shared_ptr<const MLFeatureProvider> featureProvider;
    };

    SegmentationProcessor() = default;

    // The first min(chunkSize, samples) samples, zeros after them, as "audio" [1, 1, chunkSize]. Fails with the
    // model's error, or processingFailed when "segments" is missing or not of rank 3.
    Result getSegments(std::span<const float> audioChunk, const MLModel& segmentationModel,
                       std::int64_t chunkSize = 160000);

    // Scores [batches, frames, classes] read by logical index in any element type; per frame the best of the first
    // seven classes (the lowest on ties) marks its slots.
    static SpeakerActivity powersetConversion(const MLMultiArray& scores);

private:
    AppLogger logger_{"Segmentation"};
    ANEMemoryOptimizer memoryOptimizer_;
};

} // namespace murmurik
