/*
 * Turns speaker embeddings into flat cluster labels. Rows are scaled to unit length and linked by
 * the centroid-linkage routine. The dendrogram is then cut from the root down at the Euclidean
 * distance that matches the cosine threshold, and labels are renumbered by first appearance.
 * Trivial inputs return before any interval begins. A refused input or a failing routine is logged
 * with its status, and every embedding then gets its own cluster.
 */
#include "speech/diarization/clustering/AHCClustering.h"

#include "speech/diarization/clustering/CentroidLinkage.h"
#include "speech/recognizer/AudioConverter.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace murmurik {

namespace {

std::vector<int> eachItsOwn(std::size_t n)
{
    std::vector<int> labels(n);
    std::iota(labels.begin(), labels.end(), 0);
    return labels;
}

double cutDistance(double threshold, const AppLogger& logger)
{
    if (std::isnan(threshold))
        return std::numeric_limits<double>::infinity();
    if (std::fabs(threshold) > 1)
        logger.debug("Clustering threshold " + shortestDecimal(threshold) +
                     " outside cosine range; clamping to [-1, 1]");
    // For unit vectors |x − y|² = 2 − 2·cos, so a threshold of 0.5 gives distance 1, −1 or below
    // gives 2, and 1 or above gives 0. NaN cuts at infinity, which joins everything.
    const double squared = threshold < 1 ? 2 - 2 * std::max(threshold, -1.0) : 0.0;
    return std::sqrt(std::max(squared, 0.0));
}

// Top-down: the first node on the way down whose height is within the cut is one cluster.
std::vector<int> cutTree(const std::vector<double>& rows, std::size_t n, double cut)
{
    // Each output row is (child, child, height, size). Node n + j is the cluster made by row j,
    // and 2n − 2 is the root.
    const auto children = [&](std::size_t node, int side) { return std::size_t(rows[4 * (node - n) + side]); };
    std::vector<int> labels(n, -1);
    int next = 0;
    std::vector<std::size_t> stack{2 * n - 2};
    std::vector<std::size_t> subtree;
    while (!stack.empty()) {
        const std::size_t node = stack.back();
        stack.pop_back();
        if (node < n) {
            // A leaf reached on its own had every ancestor above the cut, so it forms a cluster
            // alone.
            if (labels[node] == -1)
                labels[node] = next++;
            continue;
        }
        // Centroid heights need not grow towards the root, so the first node within the cut takes
        // its whole subtree even when a node inside it is higher.
        if (rows[4 * (node - n) + 2] <= cut) {
            subtree.assign(1, node);
            while (!subtree.empty()) {
                const std::size_t x = subtree.back();
                subtree.pop_back();
                if (x < n) {
                    labels[x] = next;
                } else {
                    subtree.push_back(children(x, 0));
                    subtree.push_back(children(x, 1));
                }
            }
            ++next;
        } else {
            stack.push_back(children(node, 0));
            stack.push_back(children(node, 1));
        }
    }
    // Any leaf the walk never labelled gets a fresh cluster of its own.
    for (int& label : labels)
        if (label == -1)
            label = next++;
    return labels;
}

std::vector<int> byFirstAppearance(const std::vector<int>& labels)
{
    std::unordered_map<int, int> seen;
    std::vector<int> result;
    result.reserve(labels.size());
    for (int label : labels)
        result.push_back(seen.try_emplace(label, int(seen.size())).first->second);
    return result;
}

} // namespace

std::vector<int> AHCClustering::cluster(const std::vector<std::vector<double>>& embeddings, double threshold) const
{
    const std::size_t n = embeddings.size();
    // Here no embeddings give no labels, zero-length rows all share label 0, and a single
    // embedding gets {0}.
    if (n == 0)
        return {};
    const std::size_t dim = embeddings.front().size();
    if (dim == 0)
        return std::vector<int>(n, 0);
    if (n == 1)
        return {0};

    auto interval = signposter.beginInterval("Agglomerative Hierarchical Clustering");
    const auto fail = [&](std::uint32_t status) {
        logger.error("fastcluster failed with status " + std::to_string(status));
        signposter.endInterval(interval);
        return eachItsOwn(n);
    };
    // Rows of another length would be read past their end: refused as the routine refuses sizes.
    for (const auto& embedding : embeddings)
        if (embedding.size() != dim)
            return fail(2);

    std::vector<double> rows(n * dim);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = embeddings[i];
        double q = 0;
        for (double v : x)
            q += v * v;
        // A zero row, or one whose square sum is not a number, sits at the origin; an infinite
        // sum scales to 0·∞ and so fails in the routine.
        if (!(q > 0))
            continue;
        const double scale = 1 / std::sqrt(q);
        for (std::size_t k = 0; k < dim; ++k)
            rows[i * dim + k] = x[k] * scale;
    }
    // Four values per merge, and n − 1 merges.
    std::vector<double> output(4 * (n - 1), 0.0);
    const auto status = fastcluster_compute_centroid_linkage(rows.data(), n, dim, output.data(), output.size());
    if (status != 0)
        return fail(status);

    auto labels = byFirstAppearance(cutTree(output, n, cutDistance(threshold, logger)));
    signposter.endInterval(interval);
    return labels;
}

} // namespace murmurik
