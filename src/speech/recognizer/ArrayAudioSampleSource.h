/*
 * Serves samples from a vector it owns, through the streaming source interface, so that an
 * in-memory buffer can be used wherever a streaming source is expected.
 */
#pragma once

#include "speech/recognizer/StreamingAudioSampleSource.h"

#include <vector>

namespace murmurik {

// Samples held in memory.
class ArrayAudioSampleSource : public StreamingAudioSampleSource {
public:
    // Takes the vector by value and moves it in, so a caller who passes an rvalue avoids a copy.
    explicit ArrayAudioSampleSource(std::vector<float> samples) : samples_(std::move(samples)) {}

    const std::vector<float>& samples() const { return samples_; }
    int64_t sampleCount() const override { return int64_t(samples_.size()); }
    void copySamples(float* destination, int64_t offset, int64_t count) const override
    {
        // All offset and count handling is delegated to the base class's copyRange, using the
        // vector's full length as the available sample count.
        copyRange(samples_.data(), sampleCount(), destination, offset, count);
    }

private:
    std::vector<float> samples_;
};

} // namespace murmurik
