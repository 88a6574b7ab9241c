/*
 * Turns the diarizer's per-chunk speaker embeddings into clusters. Only embeddings with finite
 * values feed agglomerative labelling and the VBx refinement of their PLDA vectors. Centroids come
 * from VBx responsibilities, else from label means, else from the mean of every embedding. Every
 * embedding, including the dropped ones, is then given its nearest centroid by cosine, so
 * `assignments` lines up index for index with the input. That list is folded into the
 * chunk-by-speaker table, and the time taken and a count per cluster are logged.
 */
#include "speech/diarization/clustering/OfflineSpeakerClustering.h"

#include "speech/diarization/clustering/AHCClustering.h"
#include "speech/diarization/clustering/VBxClustering.h"
#include "speech/recognizer/AudioConverter.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace murmurik::OfflineSpeakerClustering {

namespace {

bool finiteBits(float value)
{
    // An all-ones exponent means infinity or NaN. For example, 1.0f is 0x3f800000, whose exponent
    // is not all ones, so it counts as finite.
    return (std::bit_cast<std::uint32_t>(value) & 0x7f800000u) != 0x7f800000u;
}

// Walks a's length, so b must be at least as long; callers pass equal sizes.
double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

} // namespace

std::vector<std::size_t> finiteEmbeddingIndices(const std::vector<TimedEmbedding>& embeddings)
{
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const auto& values = embeddings[i].embedding256;
        if (std::all_of(values.begin(), values.end(), finiteBits))
            kept.push_back(i);
    }
    // If nothing is finite, everything is kept so clustering still has rows.
    if (kept.empty())
        for (std::size_t i = 0; i < embeddings.size(); ++i)
            kept.push_back(i);
    return kept;
}

Vectors computeCentroids(const Vectors& embeddings, const Vectors& gamma, const std::vector<double>& pi,
                         const std::vector<int>& labels)
{
    if (embeddings.empty())
        return {};
    Vectors centroids;
    if (!gamma.empty() && !pi.empty()) {
        const std::size_t length = embeddings.front().size();
        // Rows beyond the shorter of the two lists take no part.
        const std::size_t rows = std::min(embeddings.size(), gamma.size());
        for (std::size_t k = 0; k < pi.size(); ++k) {
            // The negated test also skips NaN priors. Pruned clusters leave no gap, so centroid
            // indices are positions in this compacted list, not VBx cluster numbers.
            if (!(pi[k] > 1e-7))
                continue;
            std::vector<double> sum(length, 0.0);
            double weights = 0;
            for (std::size_t i = 0; i < rows; ++i) {
                // A missing column weighs zero; negative and NaN weights are skipped.
                const double w = k < gamma[i].size() ? gamma[i][k] : 0.0;
                if (!(w > 0))
                    continue;
                for (std::size_t d = 0; d < length; ++d)
                    sum[d] += w * embeddings[i][d];
                weights += w;
            }
            if (weights > 0)
                for (double& v : sum)
                    v /= weights;
            else
                std::fill(sum.begin(), sum.end(), 0.0);
            centroids.push_back(std::move(sum));
        }
    }
    // Used when VBx produced nothing or every cluster was pruned.
    if (centroids.empty())
        centroids = centroidsFromLabels(embeddings, labels);
    return centroids;
}

Vectors centroidsFromLabels(const Vectors& embeddings, const std::vector<int>& labels)
{
    if (embeddings.empty() || embeddings.size() != labels.size())
        return {};
    const std::size_t length = embeddings.front().size();
    // The ordered map puts centroids in ascending label order. For example, labels {3, 0, 3} give
    // [row 1, mean of rows 0 and 2].
    std::map<int, std::pair<std::vector<double>, std::size_t>> groups;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        // The zero sum is created only on a label's first appearance.
        auto& [sum, count] = groups.try_emplace(labels[i], std::vector<double>(length, 0.0), 0).first->second;
        for (std::size_t d = 0; d < length; ++d)
            sum[d] += embeddings[i][d];
        ++count;
    }
    Vectors centroids;
    for (auto& [label, group] : groups) {
        for (double& v : group.first)
            v /= double(group.second);
        centroids.push_back(std::move(group.first));
    }
    return centroids;
}

Vectors meanCentroid(const Vectors& embeddings)
{
    if (embeddings.empty())
        return {};
    std::vector<double> sum(embeddings.front().size(), 0.0);
    // A shorter row adds only to its leading coordinates, yet the divisor is still the full row
    // count.
    for (const auto& e : embeddings)
        for (std::size_t d = 0; d < sum.size() && d < e.size(); ++d)
            sum[d] += e[d];
    for (double& v : sum)
        v /= double(embeddings.size());
    return {std::move(sum)};
}

std::vector<double> l2Normalized(const std::vector<double>& vector)
{
    const double q = dot(vector, vector);
    // Covers both zero length and a NaN sum.
    if (!(q > 0))
        return vector;
    const double scale = 1 / std::sqrt(q);
    std::vector<double> result(vector.size());
    for (std::size_t i = 0; i < vector.size(); ++i)
        result[i] = vector[i] * scale;
    return result;
}

std::vector<int> assignToCentroids(const Vectors& embeddings, const Vectors& centroids)
{
    if (embeddings.empty())
        return {};
    if (centroids.empty())
        return std::vector<int>(embeddings.size(), 0);
    Vectors units;
    for (const auto& c : centroids)
        units.push_back(l2Normalized(c));
    std::vector<int> assignments;
    assignments.reserve(embeddings.size());
    for (const auto& e : embeddings) {
        const auto unit = l2Normalized(e);
        // Starting at minus infinity lets the first real score win. Strict `>` keeps the earliest
        // centroid on ties. A NaN score, as from a non-finite embedding, never wins, so such an
        // embedding stays at 0.
        double best = -std::numeric_limits<double>::infinity();
        int chosen = 0;
        for (std::size_t k = 0; k < units.size(); ++k) {
            // Mismatched or empty vectors score 0 rather than being compared.
            const double score = unit.size() == units[k].size() && !unit.empty() ? dot(unit, units[k]) : 0.0;
            if (score > best) {
                best = score;
                chosen = int(k);
            }
        }
        assignments.push_back(chosen);
    }
    return assignments;
}

std::vector<std::vector<int>> buildSpeakerClusterMap(const SegmentationOutput& segmentation,
                                                     const std::vector<TimedEmbedding>& embeddings,
                                                     const std::vector<int>& assignments, std::size_t clusterCount)
{
    const auto chunks = std::size_t(std::max<std::int64_t>(segmentation.numChunks, 0));
    const auto speakers = std::size_t(std::max<std::int64_t>(segmentation.numSpeakers, 0));
    // Negative chunk or speaker counts become an empty table.
    std::vector<std::vector<int>> map(chunks, std::vector<int>(speakers, -2));
    for (std::size_t i = 0; i < embeddings.size() && i < assignments.size(); ++i) {
        const std::int64_t c = embeddings[i].chunkIndex, s = embeddings[i].speakerIndex;
        const int a = assignments[i];
        // Out-of-range chunk, speaker or cluster indices are skipped. A later embedding for the
        // same chunk and speaker overwrites an earlier one.
        if (c >= 0 && std::size_t(c) < chunks && s >= 0 && std::size_t(s) < map[std::size_t(c)].size() && a >= 0 &&
            std::size_t(a) < clusterCount)
            map[std::size_t(c)][std::size_t(s)] = a;
    }
    return map;
}

SpeakerClustering cluster(const std::vector<TimedEmbedding>& embeddings, const SegmentationOutput& segmentation,
                          const OfflineDiarizerConfig& config, const MLModel& pldaRhoModel,
                          const std::vector<double>& pldaPsi, const AppLogger& logger)
{
    Vectors widened;
    widened.reserve(embeddings.size());
    for (const auto& e : embeddings)
        widened.emplace_back(e.embedding256.begin(), e.embedding256.end());
    // Timing starts after the float-to-double widening.
    const auto start = std::chrono::steady_clock::now();

    const auto kept = finiteEmbeddingIndices(embeddings);
    logger.debug("Clustering will use " + std::to_string(kept.size()) + "/" + std::to_string(embeddings.size()) +
                 " embeddings (NaN filtered)");
    Vectors keptVectors, keptRho;
    for (std::size_t i : kept) {
        keptVectors.push_back(widened[i]);
        // The rho rows are kept in the same order as `keptVectors`, so one label list indexes
        // both.
        keptRho.push_back(embeddings[i].rho128);
    }

    std::vector<int> labels;
    // A single embedding is labelled 0 without running AHC. With none, labels stay empty and VBx
    // is skipped.
    if (keptVectors.size() == 1)
        labels = {0};
    else if (keptVectors.size() > 1)
        labels = AHCClustering{}.cluster(keptVectors, config.clustering.threshold);

    VBxOutput vbx;
    if (!keptRho.empty() && !labels.empty()) {
        const VBxClustering refiner{config, PLDATransform(pldaRhoModel, pldaPsi)};
        vbx = refiner.refine(keptRho, labels);
    }

    SpeakerClustering result;
    result.centroids = computeCentroids(keptVectors, vbx.gamma, vbx.pi, labels);
    // Non-empty input always keeps at least one row, so this fallback is reached only when every
    // earlier source yields no centroid.
    if (result.centroids.empty())
        result.centroids = meanCentroid(widened);
    // Uses `widened`, not `keptVectors`, so the indices match `embeddings` in
    // `buildSpeakerClusterMap`.
    result.assignments = assignToCentroids(widened, result.centroids);
    result.speakerClusterMap =
        buildSpeakerClusterMap(segmentation, embeddings, result.assignments, result.centroids.size());
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (result.assignments.empty()) {
        logger.debug("Clustering completed in " + shortestDecimal(result.seconds) + "s with no assignments");
    } else {
        // The ordered map logs clusters in ascending index.
        std::map<int, std::size_t> histogram;
        for (int a : result.assignments)
            ++histogram[a];
        std::string text;
        for (const auto& [index, count] : histogram)
            text += (text.empty() ? "" : ", ") + std::to_string(index) + ": " + std::to_string(count);
        logger.debug("Clustering completed in " + shortestDecimal(result.seconds) + "s with " +
                     std::to_string(result.centroids.size()) + " centroids (assignment histogram: [" + text + "])");
    }
    return result;
}

} // namespace murmurik::OfflineSpeakerClustering
