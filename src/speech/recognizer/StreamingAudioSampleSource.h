#pragma once

#include <cstdint>

namespace murmurik {

// Read access to mono float samples, wherever they are kept.
class StreamingAudioSampleSource {
public:
    virtual ~StreamingAudioSampleSource() = default;
    virtual int64_t sampleCount() const = 0;
    // Copies up to `count` samples from `offset` on (a negative offset reads from 0) into
    // `destination`, which has room for `count`. Requests beyond the end copy less or
    // nothing; the rest of the destination is left as it is.
    virtual void copySamples(float* destination, int64_t offset, int64_t count) const = 0;

protected:
    static void copyRange(const float* samples, int64_t sampleCount, float* destination, int64_t offset, int64_t count);
};

} // namespace murmurik
