/*
 * Applies the per-window mask rules to plain float vectors: overlapFlags feeds choose, which
 * zeroes overlapped frames and keeps that mask only when its sum reaches the minimumActivity frame
 * count. MaskResampler caches one interpolation plan per (n, m) in a map, so resample changes the
 * object.
 */
#include "speech/diarization/offline/SpeakerMasks.h"

#include "speech/diarization/offline/SaturatingCast.h"

#include <algorithm>
#include <cmath>

namespace murmurik {

std::vector<bool> SpeakerMasks::overlapFlags(const FrameRows& speakerWeights, bool excludeOverlap)
{
    std::vector<bool> flags(speakerWeights.size(), false);
    if (!excludeOverlap)
        return flags;
    for (std::size_t f = 0; f < speakerWeights.size(); ++f) {
        int active = 0;
        for (const float w : speakerWeights[f])
            active += w > activeThreshold ? 1 : 0;
        flags[f] = active >= 2;
    }
    return flags;
}

float SpeakerMasks::minimumActivity(double minSegmentDurationSeconds, double frameDuration)
{
    if (!(frameDuration > 0))
        return 1.0f;
    // ceil turns any fraction into a whole extra frame: 1.0 s over 0.3 s frames is 3.33, so 4.
    // saturatingInt64 bounds an infinite quotient and turns NaN into 0, and max lifts that to 1.
    const auto frames = saturatingInt64(std::ceil(minSegmentDurationSeconds / frameDuration));
    return static_cast<float>(std::max<std::int64_t>(1, frames));
}

float SpeakerMasks::sum(std::span<const float> values)
{
    float total = 0;
    for (const float v : values)
        total += v;
    return total;
}

SpeakerMasks::Choice SpeakerMasks::choose(std::span<const float> fullMask, const std::vector<bool>& overlaps,
                                          float minimumActivity)
{
    std::vector<float> clean(fullMask.begin(), fullMask.end());
    for (std::size_t f = 0; f < clean.size() && f < overlaps.size(); ++f)
        if (overlaps[f])
            clean[f] = 0;
    const float cleanSum = sum(clean);
    if (cleanSum >= minimumActivity)
        return {std::move(clean), cleanSum, false};
    // The fallback reports the full mask's own sum, so activeWeight always matches the returned
    // mask.
    return {std::vector<float>(fullMask.begin(), fullMask.end()), sum(fullMask), true};
}

std::pair<std::int64_t, std::int64_t> SpeakerMasks::activeSpan(std::span<const float> mask)
{
    const auto above = [](float v) { return v > activeThreshold; };
    const auto first = std::ranges::find_if(mask, above);
    if (first == mask.end())
        return {0, 0};
    const auto last = std::find_if(mask.rbegin(), mask.rend(), above);
    // The reverse offset of the last match converts back to a forward index. Mask [0, 0.5, 0, 0.2,
    // 0] gives first 1 and last 5 - 1 - 1 = 3.
    return {first - mask.begin(), static_cast<std::int64_t>(mask.size()) - 1 - (last - mask.rbegin())};
}

const MaskResampler::Plan& MaskResampler::plan(std::int64_t n, std::int64_t m)
{
    // A key already present returns its cached plan. A new key gets an empty plan that is filled
    // below, and map references stay valid as more plans are added.
    auto [entry, added] = plans_.try_emplace({n, m});
    if (!added)
        return entry->second;
    Plan& p = entry->second;
    p.lo.resize(static_cast<std::size_t>(m));
    p.hi.resize(static_cast<std::size_t>(m));
    p.weight.resize(static_cast<std::size_t>(m));
    const float ratio = static_cast<float>(m) / static_cast<float>(n);
    const float last = static_cast<float>(n - 1);
    for (std::int64_t i = 0; i < m; ++i) {
        // Maps output sample centre i + 0.5 back into input coordinates. For n=4 and m=8, x is
        // -0.25 for i=0, clamped to 0, and 3.25 for i=7, clamped to 3; there hi also stays 3 and
        // the weight is 0.
        float x = (static_cast<float>(i) + 0.5f) / ratio - 0.5f;
        if (x > last)
            x = last;
        // The upper clamp runs first and then the lower one, so n=1 (last 0) forces every x to 0.
        if (x <= 0)
            x = 0;
        const auto lo = static_cast<std::int64_t>(std::floor(x));
        const auto k = static_cast<std::size_t>(i);
        p.lo[k] = lo;
        p.hi[k] = std::min(lo + 1, n - 1);
        p.weight[k] = x - static_cast<float>(lo);
    }
    return p;
}

std::vector<float> MaskResampler::resample(std::span<const float> mask, std::int64_t m)
{
    const auto n = static_cast<std::int64_t>(mask.size());
    if (m <= 0 || n == 0)
        return {};
    if (m == n)
        return {mask.begin(), mask.end()};
    const Plan& p = plan(n, m);
    std::vector<float> out(static_cast<std::size_t>(m));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float w = p.weight[i];
        out[i] = mask[static_cast<std::size_t>(p.lo[i])] * (1 - w) + mask[static_cast<std::size_t>(p.hi[i])] * w;
    }
    return out;
}

} // namespace murmurik
