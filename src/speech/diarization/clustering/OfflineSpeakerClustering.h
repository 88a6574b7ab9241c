#pragma once
// The clustering step of an offline diarization run: agglomerative labels over the finite
// embeddings, VBx refinement over their PLDA vectors, centroids, the nearest centroid of every
// embedding by cosine, and the table of each chunk's local speakers to clusters.
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/SegmentationOutput.h"
#include "speech/diarization/offline/TimedEmbedding.h"

#include <cstddef>
#include <vector>

namespace murmurik {

struct SpeakerClustering {
    std::vector<std::vector<double>> centroids;
    // One cluster index per input embedding.
    std::vector<int> assignments;
    // [chunk][local speaker] → cluster index, −2 where no embedding gave one.
    std::vector<std::vector<int>> speakerClusterMap;
    double seconds = 0;
};

namespace OfflineSpeakerClustering {

using Vectors = std::vector<std::vector<double>>;

// Logs its lines on the run's logger; the clustering and VBx make their own.
SpeakerClustering cluster(const std::vector<TimedEmbedding>& embeddings, const SegmentationOutput& segmentation,
                          const OfflineDiarizerConfig& config, const MLModel& pldaRhoModel,
                          const std::vector<double>& pldaPsi, const AppLogger& logger);

// Indices whose 256 values are all finite (exponent bits not all ones); every index when none is.
std::vector<std::size_t> finiteEmbeddingIndices(const std::vector<TimedEmbedding>& embeddings);
Vectors computeCentroids(const Vectors& embeddings, const Vectors& gamma, const std::vector<double>& pi,
                         const std::vector<int>& labels);
// Mean per label, labels ascending; none when the counts differ.
Vectors centroidsFromLabels(const Vectors& embeddings, const std::vector<int>& labels);
Vectors meanCentroid(const Vectors& embeddings);
// Unchanged when the squared length is not positive.
std::vector<double> l2Normalized(const std::vector<double>& vector);
// The first centroid of strictly greatest cosine; 0 when every score is NaN or there is none.
std::vector<int> assignToCentroids(const Vectors& embeddings, const Vectors& centroids);
std::vector<std::vector<int>> buildSpeakerClusterMap(const SegmentationOutput& segmentation,
                                                     const std::vector<TimedEmbedding>& embeddings,
                                                     const std::vector<int>& assignments, std::size_t clusterCount);

} // namespace OfflineSpeakerClustering
} // namespace murmurik
