#pragma once
// One span of speech, in seconds from the start of the audio.
#include <cstdint>

namespace murmurik {

struct VadSegment {
    double startTime = 0;
    double endTime = 0;

    double duration() const { return endTime - startTime; }
    // Time × rate truncated toward zero; throws std::invalid_argument when the product is not finite or does
    // not fit a signed 64-bit integer.
    std::int64_t startSample(int sampleRate) const;
    std::int64_t endSample(int sampleRate) const;
    std::int64_t sampleCount(int sampleRate) const { return endSample(sampleRate) - startSample(sampleRate); }

    bool operator==(const VadSegment&) const = default;
};

} // namespace murmurik
