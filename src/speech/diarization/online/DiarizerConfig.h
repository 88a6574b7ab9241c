#pragma once
// Settings of the online diarization pipeline; every field may be changed after construction.
#include <cstdint>

namespace murmurik {

struct DiarizerConfig {
    // The speaker database gets 1.2 × this as its speaker threshold and 0.8 × this as its embedding threshold.
    float clusteringThreshold = 0.7f;
    // Seconds: the shortest segment emitted, and the database's minimum speech for a new speaker.
    float minSpeechDuration = 1.0f;
    float minEmbeddingUpdateDuration = 2.0f;
    // Carried for callers; the online pipeline does not read these two.
    float minSilenceGap = 0.5f;
    std::int64_t numClusters = -1;
    // Segmentation frames a slot must exceed to get a speaker and reach to yield segments; also the least
    // mask sum for an embedding.
    float minActiveFramesCount = 10.0f;
    // The result then carries the speaker database and the timings.
    bool debugMode = false;
    // Used as whole seconds.
    float chunkDuration = 10.0f;
    float chunkOverlap = 0.0f;

    static const DiarizerConfig& defaultConfig()
    {
        static const DiarizerConfig config;
        return config;
    }
};

} // namespace murmurik
