#pragma once
// Small builders shared by the speaker tests.
#include "speech/diarization/speakers/RawEmbedding.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace murmurik::testing {

// A unit vector of the given length in the plane of axes 0 and 1 at the angle (radians).
inline std::vector<float> planeVector(double angle, std::size_t length = 256)
{
    std::vector<float> v(length, 0.0f);
    v[0] = float(std::cos(angle));
    v[1] = float(std::sin(angle));
    return v;
}

// A unit vector along one axis.
inline std::vector<float> axis(std::size_t index, std::size_t length = 256)
{
    std::vector<float> v(length, 0.0f);
    v[index] = 1.0f;
    return v;
}

inline SpeakerTimePoint at(int seconds)
{
    return SpeakerTimePoint{} + std::chrono::hours(24 * 365 * 55) + std::chrono::seconds(seconds);
}

inline RawEmbedding entry(std::size_t axisIndex, SpeakerTimePoint time, std::size_t length = 256)
{
    return RawEmbedding(parlane::platform::Uuid::random(), axis(axisIndex, length), time);
}

} // namespace murmurik::testing
