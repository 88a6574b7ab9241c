#pragma once
// One window of a segmentation, as the embedding stage takes it.
#include <cstdint>
#include <vector>

namespace murmurik {

struct SegmentationChunk {
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    // [frame][class]; empty when the segmentation had none.
    std::vector<std::vector<float>> logProbs;
    // [frame][local speaker]
    std::vector<std::vector<float>> speakerWeights;

    bool operator==(const SegmentationChunk&) const = default;
};

} // namespace murmurik
