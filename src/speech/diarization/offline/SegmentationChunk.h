#pragma once
// One window of a segmentation, as the embedding stage takes it.
#include "speech/diarization/offline/FrameRows.h"

#include <cstdint>

namespace murmurik {

struct SegmentationChunk {
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    // [frame][class]; empty when the segmentation had none.
    FrameRows logProbs;
    // [frame][local speaker]
    FrameRows speakerWeights;

    bool operator==(const SegmentationChunk&) const = default;
};

} // namespace murmurik
