/*
 * Allocates float32 PCM storage and maps channel and frame numbers onto it: one contiguous plane
 * per channel, each capacity frames long, or a single interleaved plane holding every channel.
 */
#include "platform/audio/PcmBuffer.h"

#include <algorithm>
#include <new>

namespace parlane::platform {

std::optional<PcmBuffer> PcmBuffer::make(const AudioFormat& format, uint32_t frameCapacity)
{
    if (!format.isValid() || format.commonFormat != SampleFormat::float32)
        return std::nullopt;
    const size_t samples = size_t(frameCapacity) * format.channelCount;
    // nothrow turns an allocation failure into none; at least one float is allocated so a capacity
    // of 0 still has storage, and () zero-fills, e.g. 1024 stereo frames take 2048 zeroed floats.
    std::unique_ptr<float[]> storage(new (std::nothrow) float[std::max<size_t>(samples, 1)]());
    if (!storage)
        return std::nullopt;
    return PcmBuffer(format, frameCapacity, std::move(storage));
}

PcmBuffer::PcmBuffer(const AudioFormat& format, uint32_t capacity, std::unique_ptr<float[]> storage)
    : format_(format), capacity_(capacity), storage_(std::move(storage))
{
}

void PcmBuffer::setFrameLength(uint32_t frames)
{
    length_ = std::min(frames, capacity_);
}

uint32_t PcmBuffer::planeCount() const
{
    return format_.interleaved ? 1 : format_.channelCount;
}

float* PcmBuffer::floatChannelData(uint32_t plane)
{
    // Plane c of a deinterleaved buffer starts c × capacity floats in; a plane past planeCount()
    // gives null.
    return plane < planeCount() ? storage_.get() + size_t(plane) * capacity_ : nullptr;
}

const float* PcmBuffer::floatChannelData(uint32_t plane) const
{
    // Shares the non-const lookup; the pointer handed out is const again.
    return const_cast<PcmBuffer*>(this)->floatChannelData(plane);
}

float PcmBuffer::sample(uint32_t channel, uint32_t frame) const
{
    if (format_.interleaved)
        return storage_[size_t(frame) * format_.channelCount + channel];
    return storage_[size_t(channel) * capacity_ + frame];
}

std::span<const float> PcmBuffer::firstChannel() const
{
    // Channel 0 of a multi-channel interleaved buffer is not contiguous, so that case gives an
    // empty span.
    if (format_.interleaved && format_.channelCount > 1)
        return {};
    return {storage_.get(), length_};
}

} // namespace parlane::platform
