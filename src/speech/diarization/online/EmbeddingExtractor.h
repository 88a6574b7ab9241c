#pragma once
// Runs the embedding model once per local speaker mask of a chunk: one 256-value embedding per mask.
#include "speech/common/ANEMemoryOptimizer.h"
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"

#include <cstdint>
#include <span>
#include <vector>

namespace murmurik {

class EmbeddingExtractor {
public:
    static constexpr std::int64_t embeddingLength = 256;
    static constexpr std::int64_t windowSamples = 160000;

    explicit EmbeddingExtractor(MLModel embeddingModel);
    EmbeddingExtractor(const EmbeddingExtractor&) = delete;
    EmbeddingExtractor& operator=(const EmbeddingExtractor&) = delete;

    // One embedding per mask, in order: 256 zeros for a mask summing below the minimum (no model run) or an
    // output without a usable "embedding". The model's error ends the whole call.
    std::vector<std::vector<float>> getEmbeddings(std::span<const float> audio,
                                                  const std::vector<std::vector<float>>& masks,
                                                  float minActivityThreshold);

    // Row 0 of a [3, 160000] float32 array: the audio, tiled end to end until the window is full.
    static void fillWaveform(std::span<const float> audio, const MLMultiArray& waveform);
    // 256 values from row `row` of an output, converted to float; 256 zeros when it holds too few.
    std::vector<float> embeddingRow(const MLMultiArray& output, std::int64_t row);

    const MLModel& model() const { return wespeakerModel_; }
    const ANEMemoryOptimizer& memoryOptimizer() const { return memoryOptimizer_; }

private:
    MLModel wespeakerModel_;
    AppLogger logger_{"EmbeddingExtractor"};
    ANEMemoryOptimizer memoryOptimizer_;
};

} // namespace murmurik
