#pragma once
// What VBx clustering found: responsibilities, speaker weights and each vector's speaker.
#include <cstdint>
#include <vector>

namespace murmurik {

struct VBxOutput {
    // [input vector][VBx speaker]
    std::vector<std::vector<double>> gamma;
    std::vector<double> pi;
    // One inner list: the most responsible speaker of each input vector.
    std::vector<std::vector<std::int64_t>> hardClusters;
    // Left empty by VBx; the clustering step computes centroids.
    std::vector<std::vector<double>> centroids;
    std::int64_t numClusters = 0;
    std::vector<double> elbos;

    bool operator==(const VBxOutput&) const = default;
};

} // namespace murmurik
