/*
 * Checks 16 kHz audio and embeddings. validateAudio collects every failed rule instead of stopping
 * at the first, so empty input fails all three audio rules at once.
 */
#include "speech/diarization/online/AudioValidation.h"

#include <cmath>

namespace murmurik {

AudioValidationResult AudioValidation::validateAudio(std::span<const float> samples)
{
    AudioValidationResult result;
    // 8000 samples give 0.5 s, which is below the one-second minimum.
    result.durationSeconds = static_cast<float>(samples.size()) / 16000.0f;
    if (result.durationSeconds < 1.0f)
        result.issues.emplace_back("Audio too short (minimum 1 second)");
    if (samples.empty())
        result.issues.emplace_back("No audio data");
    if (calculateRMS(samples) < 0.01f)
        result.issues.emplace_back("Audio too quiet or silent");
    result.isValid = result.issues.empty();
    return result;
}

float AudioValidation::calculateRMS(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    float sum = 0;
    for (const float x : samples)
        sum += x * x;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

bool AudioValidation::validateEmbedding(std::span<const float> embedding)
{
    if (embedding.empty())
        return false;
    float sum = 0;
    for (const float x : embedding) {
        // Any NaN or infinity rejects the embedding at once, before its norm is known.
        if (!std::isfinite(x))
            return false;
        sum += x * x;
    }
    return std::sqrt(sum) > 0.1f;
}

} // namespace murmurik
