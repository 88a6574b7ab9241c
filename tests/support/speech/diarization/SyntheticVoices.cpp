/*
 * Makes the synthetic audio and hears it back. timeline writes each turn's sine at absolute sample
 * indices. presentVoices runs a Goertzel filter at each voice's frequency over a stretch of
 * samples. powersetClass maps active slots to one of 7 classes. embeddingOf spreads voice shares
 * over three 85-value blocks and scales them to a fixed norm.
 */
#include "support/speech/diarization/SyntheticVoices.h"

#include <cmath>

namespace parlane::testing {

std::vector<float> SyntheticVoices::timeline(const std::vector<Turn>& turns, double totalSeconds)
{
    // The length is rounded to whole samples; for example, 2.5 s gives 40000.
    std::vector<float> samples(static_cast<std::size_t>(std::llround(totalSeconds * sampleRate)), 0.0f);
    for (const auto& turn : turns) {
        // A start at or past last leaves the loop empty, so a turn beyond the timeline writes
        // nothing.
        const auto first = static_cast<std::size_t>(std::llround(turn.start * sampleRate));
        const auto last = std::min(samples.size(), static_cast<std::size_t>(std::llround(turn.end * sampleRate)));
        const double step = 2 * M_PI * frequencies[static_cast<std::size_t>(turn.voice)] / sampleRate;
        for (std::size_t i = first; i < last; ++i)
            samples[i] += amplitude * static_cast<float>(std::sin(step * static_cast<double>(i)));
    }
    return samples;
}

std::array<bool, 3> SyntheticVoices::presentVoices(const float* samples, std::int64_t count)
{
    std::array<bool, 3> present{};
    // An empty or negative stretch reports no voice.
    if (count <= 0)
        return present;
    for (std::size_t v = 0; v < frequencies.size(); ++v) {
        // Goertzel at the tone's own frequency; 2|X|/N is the tone's amplitude over the stretch.
        const double coefficient = 2 * std::cos(2 * M_PI * frequencies[v] / sampleRate);
        double s1 = 0;
        double s2 = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            const double s = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        // level is 2|X| / N, which is compared with 0.3 * 0.5 = 0.15.
        const double level = 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
        present[v] = level > amplitude * 0.3;
    }
    return present;
}

int SyntheticVoices::powersetClass(const std::array<bool, 3>& slots)
{
    const bool a = slots[0];
    const bool b = slots[1];
    const bool c = slots[2];
    // The pair checks come first, so all three slots sounding yield class 4 and C is dropped.
    if (a && b)
        return 4;
    if (a && c)
        return 5;
    if (b && c)
        return 6;
    if (a)
        return 1;
    if (b)
        return 2;
    if (c)
        return 3;
    return 0;
}

std::vector<float> SyntheticVoices::embeddingOf(const std::array<double, 3>& shares)
{
    double squares = 0;
    for (const double share : shares)
        squares += share * share * embeddingBlock;
    std::vector<float> embedding(256, 0.0f);
    // All-zero shares give scale 0, so the whole embedding is zeros; values 255 and up always stay
    // 0.
    const double scale = squares > 0 ? embeddingNorm / std::sqrt(squares) : 0.0;
    for (std::size_t v = 0; v < shares.size(); ++v)
        for (std::int64_t i = 0; i < embeddingBlock; ++i)
            embedding[v * embeddingBlock + static_cast<std::size_t>(i)] = static_cast<float>(shares[v] * scale);
    return embedding;
}

} // namespace parlane::testing
