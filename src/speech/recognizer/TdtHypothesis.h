#pragma once
#include "speech/recognizer/TdtDecoderState.h"

#include <optional>
#include <vector>

namespace murmurik {

// The result of decoding one chunk.
struct TdtHypothesis {
    float score = 0;
    std::vector<int> ySequence;
    // The state as the call found it; its arrays are the stream's (they see later updates).
    std::optional<TdtDecoderState> decState;
    // Global encoder frame of each token.
    std::vector<std::int64_t> timestamps;
    // Left empty by the greedy decoder.
    std::vector<int> tokenDurations;
    std::vector<float> tokenConfidences;
    std::optional<int> lastToken;
};

} // namespace murmurik
