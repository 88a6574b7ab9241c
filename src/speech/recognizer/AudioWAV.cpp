/*
 * Builds a WAV file in memory: a 44-byte RIFF header for one-channel 16-bit PCM at the given rate,
 * then each sample scaled by the largest magnitude and written as a little-endian signed 16-bit
 * value. The rate and the size are checked against the header's 32-bit fields before any output is
 * built.
 */
#include "speech/recognizer/AudioWAV.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace murmurik {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value & 0xff));
    out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t((value >> shift) & 0xff));
}

void putTag(std::vector<uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

// NaN fails x < 1 and, like every value at or above 1, maps to 32767; values below -1 clamp to
// -32767, and the cast truncates toward zero.
int16_t toPcm16(float x)
{
    if (x < 1.0f)
        return int16_t(std::max(x, -1.0f) * 32767.0f);
    return 32767; // also NaN
}

} // namespace

std::vector<uint8_t> AudioWAV::data(std::span<const float> samples, double sampleRate)
{
    constexpr double maxField = double(std::numeric_limits<uint32_t>::max());
    if (!(sampleRate >= 0) || 2.0 * sampleRate >= maxField + 1) // the byte rate must fit too
        throw std::length_error("WAV sample rate out of range");
    if (samples.size() > (size_t(std::numeric_limits<uint32_t>::max()) - 36) / 2)
        throw std::length_error("WAV data too large");

    float peak = 0;
    for (float x : samples)
        peak = std::max(peak, std::fabs(x));
    // With every sample zero there is no peak to divide by, so the samples pass unscaled. Example:
    // with a peak of 0.5, a sample of 0.25 becomes 0.5 and is written as 16383.
    const bool normalise = !samples.empty() && peak > 0;

    const auto pcmBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + size_t(pcmBytes));
    putTag(out, "RIFF");
    put32(out, pcmBytes + 36);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, uint32_t(sampleRate));
    put32(out, uint32_t(sampleRate * 2.0));
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, pcmBytes);
    for (float x : samples)
        put16(out, uint16_t(toPcm16(normalise ? x / peak : x)));
    return out;
}

} // namespace murmurik
