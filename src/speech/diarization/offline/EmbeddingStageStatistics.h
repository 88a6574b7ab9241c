#pragma once
// What one run of the offline embedding stage counted and timed, and its two report lines.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace murmurik {

struct EmbeddingStageStatistics {
    using Duration = std::chrono::steady_clock::duration;

    std::int64_t windows = 0;
    std::int64_t fbankBatches = 0;
    std::int64_t evaluatedMasks = 0;
    std::int64_t validMasks = 0;
    std::int64_t fallbackMasks = 0;
    std::int64_t emptyMasks = 0;
    double activeWeightTotal = 0;
    std::int64_t rhoVectors = 0;
    std::int64_t pldaBatches = 0;

    Duration fbankTotal{};
    Duration maskPrepTotal{};
    Duration resampleTotal{};
    Duration embeddingTotal{};
    Duration pldaTotal{};

    // resultCount: the embeddings the run returns.
    std::string masksLine(std::size_t resultCount) const;
    // Nothing when the run saw no window, evaluated no mask and projected nothing.
    std::optional<std::string> timingLine() const;
};

} // namespace murmurik
