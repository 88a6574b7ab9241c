#pragma once
// The outcome of one streaming voice-activity call.
#include "speech/diarization/vad/VadStreamEvent.h"
#include "speech/diarization/vad/VadStreamState.h"

#include <optional>

namespace murmurik {

struct VadStreamResult {
    // To pass with the next chunk.
    VadStreamState state;
    std::optional<VadStreamEvent> event;
    float probability = 0;
};

} // namespace murmurik
