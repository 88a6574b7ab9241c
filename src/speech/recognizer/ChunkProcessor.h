#pragma once
// Recognition of a recording longer than one window: overlapping windows, each decoded
// from a reset state at its place on the recording's time axis, then their token runs
// merged so that the speech of an overlap is counted once.
#include "speech/common/AppLogger.h"
#include "speech/recognizer/ASRResult.h"
#include "speech/recognizer/TdtHypothesis.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace murmurik {

class AsrManager;

struct TokenTriple {
    int token = 0;
    // Encoder frame counted from the start of the recording.
    std::int64_t timestamp = 0;
    float confidence = 0;
    bool operator==(const TokenTriple&) const = default;
};

class ChunkProcessor {
public:
    static constexpr std::int64_t windowSamples = 239840;
    static constexpr std::int64_t maxOverlapSamples = windowSamples / 2;
    static constexpr std::int64_t minimumStride = 1280;

    struct IndexedToken {
        std::size_t index = 0; // position in its run
        TokenTriple token;
        double start = 0;
        double end = 0;
    };
    using Matches = std::vector<std::pair<std::size_t, std::size_t>>;

    // Throws std::invalid_argument when overlapSeconds × sampleRate is not a finite 64-bit count.
    ChunkProcessor(std::span<const float> audioSamples, std::int64_t sampleRate = 16000, double overlapSeconds = 2.0);

    ASRResult process(AsrManager& manager, std::chrono::steady_clock::time_point startTime) const;

    std::int64_t overlapSamples() const { return overlap_; }
    std::int64_t strideSamples() const { return std::max(windowSamples - overlap_, minimumStride); }

    // A window's tokens as triples; throws when its lists are of different lengths.
    static std::vector<TokenTriple> windowRun(const TdtHypothesis& hypothesis, std::int64_t encoderSequenceLength);

    std::vector<TokenTriple> mergeChunks(const std::vector<TokenTriple>& left,
                                         const std::vector<TokenTriple>& right) const;
    Matches findLongestContiguousMatch(const std::vector<IndexedToken>& left, const std::vector<IndexedToken>& right,
                                       double tolerance) const;
    Matches findLongestCommonSubsequence(const std::vector<IndexedToken>& left, const std::vector<IndexedToken>& right,
                                         double tolerance) const;
    std::vector<TokenTriple> mergeUsingMatches(const Matches& matches, const std::vector<IndexedToken>& leftOverlap,
                                               const std::vector<IndexedToken>& rightOverlap,
                                               const std::vector<TokenTriple>& left,
                                               const std::vector<TokenTriple>& right) const;

private:
    double frameSeconds() const { return 1280.0 / static_cast<double>(sampleRate_); }
    bool matches(const IndexedToken& a, const IndexedToken& b, double tolerance) const;
    std::vector<TokenTriple> cutAtMidpoint(const std::vector<TokenTriple>& left,
                                           const std::vector<TokenTriple>& right) const;

    std::span<const float> audioSamples_;
    AppLogger logger_{"ChunkProcessor"};
    std::int64_t sampleRate_;
    double overlapSeconds_;
    std::int64_t overlap_;
};

} // namespace murmurik
