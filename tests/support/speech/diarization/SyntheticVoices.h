#pragma once
// Synthetic speakers for the diarization stand-ins: each voice is a pure tone (A 300 Hz, B 700 Hz, C 1100 Hz,
// amplitude 0.5) placed on a timeline, silence as zeros. The stand-ins hear which voices sound in a stretch of
// samples by each tone's energy.
#include <array>
#include <cstdint>
#include <vector>

namespace parlane::testing {

enum class Voice { A = 0, B = 1, C = 2 };

struct SyntheticVoices {
    static constexpr int sampleRate = 16000;
    static constexpr std::array<double, 3> frequencies{300.0, 700.0, 1100.0};
    static constexpr float amplitude = 0.5f;
    // Samples one segmentation frame looks at.
    static constexpr std::int64_t frameSamples = 270;

    struct Turn {
        Voice voice;
        double start; // seconds
        double end;
    };

    // totalSeconds of audio with each turn's tone over [start, end); overlapping turns add.
    static std::vector<float> timeline(const std::vector<Turn>& turns, double totalSeconds);
    // Which voices sound in the stretch: a tone whose amplitude over it is above 30% of full.
    static std::array<bool, 3> presentVoices(const float* samples, std::int64_t count);

    // The powerset class of a set of active slots (0 none, 1-3 one slot, 4-6 two); all three count as the
    // first two.
    static int powersetClass(const std::array<bool, 3>& slots);

    // The stand-ins' 256-value embedding: voice k's share fills values 85k to 85k + 84, and the
    // whole is scaled to norm 10 (all zeros when no voice has a share).
    static constexpr std::int64_t embeddingBlock = 85;
    static constexpr double embeddingNorm = 10.0;
    static std::vector<float> embeddingOf(const std::array<double, 3>& shares);
};

} // namespace parlane::testing
