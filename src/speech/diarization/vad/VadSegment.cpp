/*
 * Converts a segment's start and end times in seconds into sample indices at a given rate, through
 * one shared helper that truncates toward zero and throws std::invalid_argument when the product
 * is not finite or is outside the signed 64-bit range.
 */
#include "speech/diarization/vad/VadSegment.h"

#include <cmath>
#include <stdexcept>

namespace murmurik {

namespace {

std::int64_t samplesAt(double seconds, int sampleRate)
{
    // Truncation, not rounding: 1.5 s at 16000 Hz gives 24000, 0.99999 s gives 15999, and a small
    // negative time such as -0.00001 s gives 0.
    const double product = std::trunc(seconds * sampleRate);
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (!std::isfinite(product) || product >= 9223372036854775808.0 || product < -9223372036854775808.0)
        throw std::invalid_argument("VadSegment time does not convert to a sample index");
    // The range test above guarantees that the cast is defined.
    return static_cast<std::int64_t>(product);
}

} // namespace

std::int64_t VadSegment::startSample(int sampleRate) const
{
    return samplesAt(startTime, sampleRate);
}

std::int64_t VadSegment::endSample(int sampleRate) const
{
    return samplesAt(endTime, sampleRate);
}

} // namespace murmurik
