#pragma once
// The segmentation of a whole recording: per window (chunk), per frame, the model's
// class log-probabilities and each local speaker's activity. The time of frame f of
// chunk c is chunkOffsets[c] + f * frameDuration; readers take index * window length
// for a chunk beyond chunkOffsets.
#include "speech/diarization/offline/FrameRows.h"

#include <cstdint>
#include <vector>

namespace murmurik {

struct SegmentationOutput {
    std::vector<FrameRows> logProbs;
    std::vector<FrameRows> speakerWeights;
    std::int64_t numChunks = 0;
    std::int64_t numFrames = 0;
    std::int64_t numSpeakers = 0;
    std::vector<double> chunkOffsets;
    double frameDuration = 0;

    bool operator==(const SegmentationOutput&) const = default;
};

} // namespace murmurik
