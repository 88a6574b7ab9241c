#pragma once
// One local speaker's embedding of one chunk, with where it lies in time and its
// PLDA projection.
#include <cstdint>
#include <vector>

namespace murmurik {

struct TimedEmbedding {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    // First and last frame (inclusive) where the speaker's mask exceeds 0.001; 0 when none does.
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    // The speaker's mask, one weight per frame of the chunk.
    std::vector<float> frameWeights;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;

    bool operator==(const TimedEmbedding&) const = default;
};

} // namespace murmurik
