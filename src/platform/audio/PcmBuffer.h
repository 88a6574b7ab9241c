#pragma once

#include "platform/audio/AudioFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace parlane::platform {

// A block of float PCM frames in one format: a fixed capacity and a valid length.
// Non-interleaved buffers hold one plane per channel; interleaved ones a single plane.
class PcmBuffer {
public:
    // None when the format is not float32 or not valid, or when the storage cannot be had.
    static std::optional<PcmBuffer> make(const AudioFormat& format, uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    uint32_t frameCapacity() const { return capacity_; }
    uint32_t frameLength() const { return length_; }
    // Clamped to the capacity.
    void setFrameLength(uint32_t frames);

    // Number of planes: the channel count, or 1 when interleaved.
    uint32_t planeCount() const;
    // Distance between two samples of one channel inside a plane.
    uint32_t stride() const { return format_.interleaved ? format_.channelCount : 1; }
    float* floatChannelData(uint32_t plane);
    const float* floatChannelData(uint32_t plane) const;

    // Sample i of one channel, whatever the layout.
    float sample(uint32_t channel, uint32_t frame) const;
    // The valid frames of channel 0 of a non-interleaved (or mono) buffer.
    std::span<const float> firstChannel() const;

private:
    PcmBuffer(const AudioFormat& format, uint32_t capacity, std::unique_ptr<float[]> storage);

    AudioFormat format_;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    std::unique_ptr<float[]> storage_;
};

} // namespace parlane::platform
