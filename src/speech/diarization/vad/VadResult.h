#pragma once
// The outcome of one voice-activity chunk.
#include "speech/diarization/vad/VadState.h"

namespace murmurik {

struct VadResult {
    float probability = 0;
    bool isVoiceActive = false;
    // Seconds from the start of input preparation to the end of output reading.
    double processingTime = 0;
    VadState outputState;
};

} // namespace murmurik
