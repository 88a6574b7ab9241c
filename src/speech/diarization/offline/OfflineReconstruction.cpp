/*
 * Turns per-chunk segmentation weights and per-chunk cluster labels into global speaker segments.
 * reconstruct maps every chunk frame onto one global frame grid and accumulates, for each grid
 * frame, each cluster's strongest local activity and the total activity. It derives a speaker
 * count per frame from that activity, chooses the highest-scoring clusters up to that count, and
 * turns their consecutive frames into segments. The segments then pass through merging of
 * same-speaker neighbours, duration filtering and optional overlap trimming, in that order.
 * buildSpeakerDatabase averages the segment embeddings per speaker id.
 */
#include "speech/diarization/offline/OfflineReconstruction.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace murmurik {

namespace {

// Grid positions must stay well inside the 64-bit range for their arithmetic.
constexpr double gridLimit = 4.0e18;

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// Clusters are numbered from one in ids, so cluster 0 becomes "S1".
std::string speakerIdOf(std::int64_t cluster)
{
    return "S" + std::to_string(cluster + 1);
}

} // namespace

OfflineReconstruction::OfflineReconstruction(OfflineDiarizerConfig config)
    : config_(std::move(config)), logger_("OfflineReconstruction")
{
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::reconstruct(
    const SegmentationOutput& segmentation, const std::vector<std::vector<int>>& speakerClusters,
    const std::vector<std::vector<double>>& centroids) const
{
    // The negated comparison also rejects a NaN frame duration.
    const double d = segmentation.frameDuration;
    if (segmentation.numChunks < 1 || segmentation.numFrames < 1 || !(d > 0))
        return {};
    const double gap = std::max(config_.minGapDuration(), config_.segmentationMinDurationOff());

    // Window offsets; a window whose grid position cannot be represented takes no part.
    const auto chunks = static_cast<std::size_t>(segmentation.numChunks);
    std::vector<double> offsets(chunks);
    std::vector<bool> usable(chunks, true);
    double gridEnd = 0;
    // Every chunk is taken to span numFrames frames when the grid extent is measured.
    const double span = static_cast<double>(segmentation.numFrames) * d;
    for (std::size_t i = 0; i < chunks; ++i) {
        offsets[i] = i < segmentation.chunkOffsets.size() ? segmentation.chunkOffsets[i]
                                                          : config_.windowDuration() * static_cast<double>(i);
        const double end = offsets[i] + span;
        // A chunk whose end is not finite, or whose grid index would pass gridLimit, contributes
        // nothing and does not extend the grid.
        if (!std::isfinite(end) || std::abs(end / d) > gridLimit || std::abs(offsets[i] / d) > gridLimit) {
            usable[i] = false;
            continue;
        }
        gridEnd = std::max(gridEnd, end);
    }
    // For example, a last chunk at 20 s spanning 10 s with d = 0.02 gives 1500 grid frames; the
    // grid always has at least one frame.
    const auto T = static_cast<std::size_t>(std::max<double>(1.0, std::ceil(gridEnd / d)));
    // There is at least one cluster slot even without centroids.
    const auto n = std::max<std::size_t>(1, centroids.size());

    // The per-cluster arrays are T by n, flattened as t * n + c.
    std::vector<double> scoreSum(T * n, 0.0), hits(T * n, 0.0), activitySum(T, 0.0), coverage(T, 0.0);
    std::vector<double> h(n);
    for (std::size_t j = 0; j < chunks; ++j) {
        if (!usable[j] || j >= segmentation.speakerWeights.size() || segmentation.speakerWeights[j].empty())
            continue;
        const auto& rows = segmentation.speakerWeights[j];
        // Chunks without a cluster list get -2 labels, which the label check rejects, so they add
        // activity and coverage but no cluster scores.
        const std::vector<int> fallbackLabels(static_cast<std::size_t>(
                                                  std::max<std::int64_t>(0, segmentation.numSpeakers)),
                                              -2);
        const auto& labels = j < speakerClusters.size() ? speakerClusters[j] : fallbackLabels;
        for (std::size_t f = 0; f < rows.size(); ++f) {
            const auto& a = rows[f];
            // Frames are rounded to the nearest grid index, and frames past the grid land on its
            // last frame.
            const double position = std::round((offsets[j] + d * static_cast<double>(f)) / d);
            const auto t = static_cast<std::size_t>(std::clamp<double>(position, 0.0, static_cast<double>(T - 1)));
            std::ranges::fill(h, 0.0);
            // Local speakers that share a cluster contribute their largest weight, not their sum.
            for (std::size_t k = 0; k < labels.size() && k < a.size(); ++k) {
                const auto label = labels[k];
                if (label >= 0 && static_cast<std::size_t>(label) < n)
                    h[static_cast<std::size_t>(label)] =
                        std::max(h[static_cast<std::size_t>(label)], static_cast<double>(a[k]));
            }
            // Total activity sums every local speaker, labelled or not, and coverage counts how
            // many chunk frames landed on this grid frame.
            double total = 0;
            for (const float v : a)
                total += v;
            activitySum[t] += total;
            coverage[t] += 1;
            for (std::size_t c = 0; c < n; ++c)
                if (h[c] > 0) {
                    scoreSum[t * n + c] += h[c];
                    hits[t * n + c] += 1;
                }
        }
    }

    // Each mean is taken only over the chunk frames where the cluster was active, not over the
    // full coverage.
    std::vector<double> mean(T * n, 0.0);
    for (std::size_t i = 0; i < T * n; ++i)
        mean[i] = hits[i] > 0 ? scoreSum[i] / hits[i] : 0.0;

    const auto K = std::min<std::int64_t>(segmentation.numSpeakers, static_cast<std::int64_t>(n));
    std::vector<std::int64_t> count(T, 0);
    std::map<std::int64_t, std::int64_t> histogram;
    for (std::size_t t = 0; t < T; ++t) {
        if (!(coverage[t] > 0))
            continue;
        // For example, a mean activity of 2.5 rounds to 2 and 1.5 rounds to 2; the inner clamp
        // keeps the cast in range, and the result is then limited to the range 0 to K.
        const double rounded = std::nearbyint(activitySum[t] / coverage[t]); // halves to even
        count[t] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(rounded, -1.0, 1e6)), 0,
                                            std::max<std::int64_t>(K, 0));
        ++histogram[count[t]];
    }
    if (!histogram.empty()) {
        std::string entries;
        for (const auto& [speakers, frames] : histogram)
            entries += fmt::format("{}{}:{}", entries.empty() ? "" : ", ", speakers, frames);
        logger_.debug("Speaker-count histogram " + entries);
    }

    // Clusters without a centroid get a zero vector as long as the first centroid, or an empty
    // vector when there are no centroids.
    const auto embeddingOf = [&](std::size_t cluster) {
        if (cluster < centroids.size())
            return std::vector<float>(centroids[cluster].begin(), centroids[cluster].end());
        return std::vector<float>(centroids.empty() ? 0 : centroids.front().size(), 0.0f);
    };
    std::vector<TimedSpeakerSegment> segments;
    // A run whose start is not before its end yields nothing; quality is the run's mean score,
    // clamped to the range 0 to 1.
    const auto close = [&](std::size_t cluster, const Accumulator& run, double end) {
        if (!(run.start < end))
            return;
        const double quality =
            clamp01(run.frameCount >= 1 ? run.scoreSum / static_cast<double>(run.frameCount) : run.scoreSum);
        segments.emplace_back(speakerIdOf(static_cast<std::int64_t>(cluster)), embeddingOf(cluster),
                              static_cast<float>(run.start), static_cast<float>(end), static_cast<float>(quality));
    };
    std::map<std::size_t, Accumulator> open;
    std::vector<std::size_t> ranking(n);
    std::vector<std::size_t> active;
    for (std::size_t t = 0; t < T; ++t) {
        active.clear();
        if (count[t] >= 1) {
            std::iota(ranking.begin(), ranking.end(), std::size_t{0});
            // Ranking uses the raw score sum rather than the mean, and the stable sort lets lower
            // cluster indices win ties.
            std::ranges::stable_sort(ranking, [&](std::size_t a, std::size_t b) {
                return scoreSum[t * n + a] > scoreSum[t * n + b];
            });
            active.assign(ranking.begin(),
                          ranking.begin() +
                              static_cast<std::ptrdiff_t>(
                                  std::min<std::size_t>(n, static_cast<std::size_t>(count[t]))));
        }
        const double frameStart = static_cast<double>(t) * d;
        // Runs of clusters that are not active at this frame end where this frame starts.
        for (auto it = open.begin(); it != open.end();) {
            if (std::ranges::find(active, it->first) == active.end()) {
                close(it->first, it->second, frameStart);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto c : active) {
            const double score = mean[t * n + c];
            // For example, a cluster active on frames 5 to 9 with d = 0.02 forms one run from 0.1
            // s to 0.2 s with five scores.
            auto [entry, added] = open.try_emplace(c, Accumulator{frameStart, frameStart + d, score, 1});
            if (!added) {
                entry->second.end = static_cast<double>(t + 1) * d;
                entry->second.scoreSum += score;
                entry->second.frameCount += 1;
            }
        }
    }
    // Runs still open at the last frame close at their own end.
    for (const auto& [cluster, run] : open)
        close(cluster, run, run.end);

    return applyDurationFilters(mergeAdjacentSegments(std::move(segments), gap));
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::mergeAdjacentSegments(std::vector<TimedSpeakerSegment> segments,
                                                                              double maxGap)
{
    if (segments.empty())
        return {};
    // Only the current segment is compared with the next one in start order, so a segment of
    // another speaker lying between two same-speaker segments stops them merging.
    std::ranges::stable_sort(segments, {}, &TimedSpeakerSegment::startTimeSeconds);
    std::vector<TimedSpeakerSegment> merged;
    TimedSpeakerSegment current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const auto& next = segments[i];
        const double currentEnd = current.endTimeSeconds();
        if (next.speakerId() == current.speakerId() &&
            static_cast<double>(next.startTimeSeconds()) - currentEnd <= maxGap) {
            const double lc = static_cast<double>(current.endTimeSeconds()) - current.startTimeSeconds();
            const double ln = static_cast<double>(next.endTimeSeconds()) - next.startTimeSeconds();
            // Quality is weighted by length: 2 s at 0.8 merged with 1 s at 0.5 gives 0.7, and two
            // zero-length segments get the plain average.
            const double quality = lc + ln > 0
                ? clamp01((lc * current.qualityScore() + ln * next.qualityScore()) / (lc + ln))
                : clamp01((current.qualityScore() + next.qualityScore()) * 0.5);
            // The merged segment keeps the first segment's embedding and start and takes the later
            // of the two ends.
            current = TimedSpeakerSegment(current.speakerId(), current.embedding(), current.startTimeSeconds(),
                                          std::max(current.endTimeSeconds(), next.endTimeSeconds()),
                                          static_cast<float>(quality));
        } else {
            merged.push_back(current);
            current = next;
        }
    }
    merged.push_back(current);
    return merged;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::applyDurationFilters(
    std::vector<TimedSpeakerSegment> segments) const
{
    std::ranges::stable_sort(segments, {}, &TimedSpeakerSegment::startTimeSeconds);
    // A segment must last at least the larger of the two minimum durations to be kept.
    const float shortest = std::max(static_cast<float>(config_.minSegmentDuration()),
                                    static_cast<float>(config_.segmentationMinDurationOn()));
    std::vector<TimedSpeakerSegment> kept;
    for (auto& segment : segments)
        if (segment.endTimeSeconds() - segment.startTimeSeconds() >= shortest)
            kept.push_back(std::move(segment));
    return config_.embeddingExcludeOverlap() ? trimOverlaps(kept) : kept;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::trimOverlaps(
    const std::vector<TimedSpeakerSegment>& segments) const
{
    const auto shortest = static_cast<float>(config_.minSegmentDuration());
    std::vector<TimedSpeakerSegment> result;
    for (const auto& segment : segments) {
        const float s = segment.startTimeSeconds(), e = segment.endTimeSeconds(), q = segment.qualityScore();
        // Each segment starts no earlier than the end of the last kept segment and is dropped when
        // less than minSegmentDuration remains.
        const float trimmedStart = result.empty() ? s : std::max(s, result.back().endTimeSeconds());
        if (e <= trimmedStart || e - trimmedStart < shortest)
            continue;
        // Quality shrinks by the kept fraction; for example, a 4 s segment at 0.8 trimmed to 3 s
        // gets 0.6.
        float quality = e - s > 0 ? std::min(q * (e - trimmedStart) / (e - s), 1.0f) : std::min(q, 1.0f);
        quality = std::max(quality, 0.0f);
        result.emplace_back(segment.speakerId(), segment.embedding(), trimmedStart, e, quality);
    }
    return result;
}

std::map<std::string, std::vector<float>> OfflineReconstruction::buildSpeakerDatabase(
    const std::vector<TimedSpeakerSegment>& segments)
{
    // The first embedding of each id seeds its sum, and later embeddings add element by element
    // over the shorter of the two lengths; each sum is then divided by that id's segment count.
    std::map<std::string, std::vector<float>> sums;
    std::map<std::string, std::int64_t> counts;
    for (const auto& segment : segments) {
        auto [entry, added] = sums.try_emplace(segment.speakerId(), segment.embedding());
        if (!added)
            for (std::size_t i = 0; i < entry->second.size() && i < segment.embedding().size(); ++i)
                entry->second[i] += segment.embedding()[i];
        ++counts[segment.speakerId()];
    }
    for (auto& [id, sum] : sums) {
        const float scale = 1.0f / static_cast<float>(counts[id]);
        for (auto& v : sum)
            v *= scale;
    }
    return sums;
}

} // namespace murmurik
