#pragma once

#include <cstdint>
#include <string>

namespace parlane::platform {

// Sample representation of a PCM stream. Buffers in memory are always float32;
// the integer kinds describe files.
enum class SampleFormat { float32, int16, int32, float64 };

struct AudioFormat {
    double sampleRate = 0;
    uint32_t channelCount = 0;
    SampleFormat commonFormat = SampleFormat::float32;
    bool interleaved = false;

    // Formats match when rate, channel count, sample type and interleaving are equal.
    bool operator==(const AudioFormat&) const = default;

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    // Within what conversion takes on: 1,000 to 768,000 Hz and 1 to 64 channels. Outside, a converter's
    // output (sized by the rate ratio) or its mixing would grow without bound on a hostile header.
    bool isConvertible() const
    {
        return sampleRate >= 1000 && sampleRate <= 768000 && channelCount >= 1 && channelCount <= 64;
    }
    // For log lines and messages, e.g. "<2 ch, 48000 Hz, Float32, deinterleaved>".
    std::string description() const;

    static AudioFormat floatMono(double sampleRate) { return {sampleRate, 1, SampleFormat::float32, false}; }
};

} // namespace parlane::platform
