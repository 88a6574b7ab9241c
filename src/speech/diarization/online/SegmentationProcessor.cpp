/*
 * Copies a chunk into a pooled [1, 1, chunkSize] input, runs the segmentation model, checks that
 * the "segments" output has rank 3, and converts its scores into per-frame slot activity. In each
 * frame the highest-scoring powerset class decides which of the three slots are on, so at most two
 * slots are active in one frame. The model's full output is returned alongside the activity.
 */
#include "speech/diarization/online/SegmentationProcessor.h"

#include "speech/common/DiarizerError.h"
#include "speech/common/MultiArrayFloats.h"
#include "speech/common/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <cstring>

namespace murmurik {

namespace {

// Active slots of each powerset class.
constexpr bool powerset[SegmentationProcessor::powersetClassCount][SegmentationProcessor::slotCount] = {
    {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true},
    {true, true, false},   {true, false, true},  {false, true, true},
};

} // namespace

SegmentationProcessor::Result SegmentationProcessor::getSegments(std::span<const float> audioChunk,
                                                                 const MLModel& segmentationModel,
                                                                 std::int64_t chunkSize)
{
    // The pooled input is cleared past the samples, so a short chunk is followed by zeros.
    const auto audio =
        memoryOptimizer_.getPooledBuffer("segmentation_audio", {1, 1, chunkSize}, MLMultiArrayDataType::float32);
    // A chunk longer than chunkSize is cut to its first chunkSize samples.
    const auto copied = std::min<std::int64_t>(chunkSize, std::ssize(audioChunk));
    ANEMemoryOptimizer::optimizedCopy(audioChunk.first(static_cast<std::size_t>(std::max<std::int64_t>(copied, 0))),
                                      audio, 0);
    // The input buffer is pooled and reused, so without this a short chunk would be followed by an
    // earlier chunk's tail. For example, 100000 samples into 160000 zero the last 60000.
    if (copied < chunkSize)
        std::memset(audio.floatData() + std::max<std::int64_t>(copied, 0), 0,
                    static_cast<std::size_t>(chunkSize - std::max<std::int64_t>(copied, 0)) * sizeof(float));

    const ZeroCopyDiarizerFeatureProvider input({{"audio", audio}});
    auto output = segmentationModel.prediction(input);
    const auto scores = output->multiArray("segments");
    if (!scores)
        throw DiarizerError::processingFailed("Missing segments output from segmentation model");
    if (scores.shape().size() != 3)
        throw DiarizerError::processingFailed("Unexpected segmentation output shape " +
                                              MLMultiArray::shapeText(scores.shape()));
    // A braced list evaluates left to right, so the scores are converted before the output is
    // moved into the result.
    return {powersetConversion(scores), std::move(output)};
}

SpeakerActivity SegmentationProcessor::powersetConversion(const MLMultiArray& scores)
{
    const auto& shape = scores.shape();
    const std::int64_t batches = shape.at(0);
    const std::int64_t frames = shape.at(1);
    const std::int64_t classes = shape.at(2);
    // Classes past the seventh are ignored; with zero classes, every frame stays silent.
    const std::int64_t competing = std::min(classes, powersetClassCount);

    // Logical order, converted to float whatever the element type and strides.
    const auto values = logicalFloats(scores);

    // Every slot starts at 0, so class 0, which has no active slot, needs no write.
    SpeakerActivity activity(static_cast<std::size_t>(batches),
                             std::vector<std::vector<float>>(static_cast<std::size_t>(frames),
                                                             std::vector<float>(slotCount, 0.0f)));
    for (std::int64_t b = 0; b < batches; ++b) {
        for (std::int64_t f = 0; f < frames; ++f) {
            if (competing == 0)
                continue;
            // Scores are flat in batch, frame, class order. For example, batch 0, frame 2 with 7
            // classes starts at offset 14.
            const float* row = values.data() + (b * frames + f) * classes;
            std::int64_t best = 0;
            for (std::int64_t c = 1; c < competing; ++c) {
                if (row[c] > row[best])
                    best = c;
            }
            auto& slots = activity[static_cast<std::size_t>(b)][static_cast<std::size_t>(f)];
            for (std::int64_t s = 0; s < slotCount; ++s) {
                // For example, class 4 turns on slots 0 and 1.
                if (powerset[best][s])
                    slots[static_cast<std::size_t>(s)] = 1.0f;
            }
        }
    }
    return activity;
}

} // namespace murmurik
