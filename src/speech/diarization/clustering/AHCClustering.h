#pragma once
// First flat speaker labelling of a recording: unit-length embeddings, a centroid-linkage
// dendrogram, a top-down cut at the Euclidean distance of a cosine-similarity threshold, and
// labels numbered by first appearance.
#include "speech/common/AppLogger.h"
#include "speech/common/Signposter.h"

#include <vector>

namespace murmurik {

struct AHCClustering {
    AppLogger logger{"OfflineAHC"};
    Signposter signposter{};

    // One label per embedding, 0 … K − 1 by first appearance. When the dendrogram cannot be
    // built (a non-finite value, rows of unequal length) every embedding is its own cluster.
    std::vector<int> cluster(const std::vector<std::vector<double>>& embeddings, double threshold) const;
};

} // namespace murmurik
