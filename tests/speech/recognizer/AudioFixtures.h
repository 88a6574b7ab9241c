#pragma once
// Small audio fixtures made at test time.

#include "platform/audio/AudioFile.h"
#include "platform/audio/PcmBuffer.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace murmurik::testing {

// A non-interleaved float buffer whose sample (channel, frame) is value(channel, frame).
inline parlane::platform::PcmBuffer makeBuffer(double rate, uint32_t channels, uint32_t frames,
                                               const std::function<float(uint32_t, uint32_t)>& value)
{
    auto buffer =
        parlane::platform::PcmBuffer::make({rate, channels, parlane::platform::SampleFormat::float32, false}, frames);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData(c)[i] = value(c, i);
    buffer->setFrameLength(frames);
    return std::move(*buffer);
}

// `count` samples of silence.
inline std::vector<float> silence(std::size_t count)
{
    return std::vector<float>(count, 0.0f);
}

// A 440 Hz tone at the given rate, the same on every channel.
inline float tone(double rate, uint32_t frame)
{
    return 0.5f * float(std::sin(2 * M_PI * 440.0 * frame / rate));
}

inline void writeFile(const std::filesystem::path& path, const parlane::platform::PcmBuffer& buffer,
                      parlane::platform::SampleFormat stored = parlane::platform::SampleFormat::float32)
{
    auto file = parlane::platform::AudioFile::createForWriting(path,
                                                               {buffer.format().sampleRate,
                                                                buffer.format().channelCount, stored});
    file.write(buffer);
}

} // namespace murmurik::testing
