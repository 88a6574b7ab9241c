#pragma once
// Stateless checks of audio and embeddings.
#include "speech/diarization/online/AudioValidationResult.h"

#include <span>
#include <vector>

namespace murmurik {

struct AudioValidation {
    // At least one second of 16 kHz audio, some samples, an RMS of at least 0.01.
    static AudioValidationResult validateAudio(std::span<const float> samples);
    // 0 for no samples.
    static float calculateRMS(std::span<const float> samples);
    // Not empty, every value finite, norm above 0.1.
    static bool validateEmbedding(std::span<const float> embedding);
};

} // namespace murmurik
