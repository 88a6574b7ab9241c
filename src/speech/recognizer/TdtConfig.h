/*
 * Value type holding decoder limits and tables; defaultConfig returns the member defaults, and
 * equality compares every field.
 */
#pragma once
// Settings of the token-and-duration greedy decoder.
#include <vector>

namespace murmurik {

struct TdtConfig {
    bool includeTokenDuration = true;
    int maxSymbolsPerStep = 10;
    // Joint duration index mapped to the number of frames to advance.
    std::vector<int> durationBins{0, 1, 2, 3, 4};
    int blankId = 8192;
    int boundarySearchFrames = 20;
    int maxTokensPerChunk = 150;
    int consecutiveBlankLimit = 5;

    static TdtConfig defaultConfig() { return TdtConfig{}; }
    bool operator==(const TdtConfig&) const = default;
};

} // namespace murmurik
