#pragma once
// The per-window mask rules of the embedding stage: which frames overlap, how much
// activity a mask needs, which mask a speaker gets, its span, and resampling a mask
// to the embedding model's frame count.
#include "speech/diarization/offline/FrameRows.h"

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace murmurik {

namespace SpeakerMasks {

inline constexpr float activeThreshold = 0.001f;

// Frames where two or more speakers exceed the threshold; all false without excludeOverlap.
std::vector<bool> overlapFlags(const FrameRows& speakerWeights, bool excludeOverlap);

// 1 for a frame duration that is 0, negative or NaN; else max(1, ceil(minimum / frame duration)).
float minimumActivity(double minSegmentDurationSeconds, double frameDuration);

// Single-precision sum, in order.
float sum(std::span<const float> values);

struct Choice {
    std::vector<float> mask;
    float activeWeight = 0;
    bool fallback = false;
};
// The overlap-free mask when its sum reaches the minimum, else the full mask (a fallback).
Choice choose(std::span<const float> fullMask, const std::vector<bool>& overlaps, float minimumActivity);

// First and last frame above the threshold; 0 and 0 when none is.
std::pair<std::int64_t, std::int64_t> activeSpan(std::span<const float> mask);

} // namespace SpeakerMasks

// Linear interpolation with sample centres at half positions, ends held; the index pairs
// and weights of each (n, m) are worked out once.
class MaskResampler {
public:
    // Empty for m <= 0; the mask itself when m equals its length.
    std::vector<float> resample(std::span<const float> mask, std::int64_t m);

private:
    struct Plan {
        std::vector<std::int64_t> lo, hi;
        std::vector<float> weight;
    };
    const Plan& plan(std::int64_t n, std::int64_t m);
    std::map<std::pair<std::int64_t, std::int64_t>, Plan> plans_;
};

} // namespace murmurik
