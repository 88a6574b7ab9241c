/*
 * Gives the sample-source classes a bounds-checked copy: a negative offset is clamped to 0 and the
 * count is trimmed at the end, so 100 samples with offset 90 and count 20 copy 10.
 */
#include "speech/recognizer/StreamingAudioSampleSource.h"

#include <algorithm>
#include <cstring>

namespace murmurik {

void StreamingAudioSampleSource::copyRange(const float* samples, int64_t sampleCount, float* destination,
                                           int64_t offset, int64_t count)
{
    if (count <= 0 || sampleCount < 1)
        return;
    const int64_t start = std::max<int64_t>(offset, 0);
    if (start >= sampleCount)
        return;
    const int64_t n = std::min(count, sampleCount - start);
    std::memmove(destination, samples + start, size_t(n) * sizeof(float));
}

} // namespace murmurik
