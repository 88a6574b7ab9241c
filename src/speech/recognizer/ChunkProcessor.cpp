/*
 * Recognises a long recording window by window and stitches the windows' tokens into one result.
 * process walks the samples in windows of windowSamples that start strideSamples apart, decodes
 * each window from a reset decoder state, and turns each hypothesis into a run of triples with
 * windowRun. mergeChunks folds the runs left to right: runs that do not touch in time are joined,
 * and overlapping ones are aligned first by a contiguous match, then by a longest common
 * subsequence, and as a last resort cut at a midpoint. The merged triples are sorted by timestamp
 * and split into the parallel lists that buildResult takes.
 */
#include "speech/recognizer/ChunkProcessor.h"

#include "speech/recognizer/ASRConstants.h"
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/AsrManager.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace murmurik {

ChunkProcessor::ChunkProcessor(std::span<const float> audioSamples, std::int64_t sampleRate, double overlapSeconds)
    : audioSamples_(audioSamples), sampleRate_(sampleRate), overlapSeconds_(overlapSeconds)
{
    // Overlap in samples, floored: 2.0 s at 16000 Hz gives 32000, then capped at
    // maxOverlapSamples; the check also rejects NaN, infinities, negatives and anything too large
    // to cast to 64 bits.
    const double product = std::floor(overlapSeconds * static_cast<double>(sampleRate));
    if (sampleRate <= 0 || !std::isfinite(product) || product < 0 || product >= 0x1p63)
        throw std::invalid_argument("Chunk overlap must be a finite, non-negative sample count");
    overlap_ = std::min(static_cast<std::int64_t>(product), maxOverlapSamples);
}

ASRResult ChunkProcessor::process(AsrManager& manager, std::chrono::steady_clock::time_point startTime) const
{
    const auto total = static_cast<std::int64_t>(audioSamples_.size());
    const auto stride = strideSamples();
    auto state = TdtDecoderState::makeZeroed();
    std::vector<std::vector<TokenTriple>> runs;
    // With the default overlap the stride is 239840 - 32000 = 207840; for 500000 samples the
    // windows start at 0, 207840 and 415680, and only the third reaches the end, so it is marked
    // last and the loop stops there.
    for (std::int64_t start = 0; start < total; start += stride) {
        // Every window is decoded on its own, so no decoder state carries over from the previous
        // window.
        state.reset();
        const auto end = std::min(start + windowSamples, total);
        const bool isLast = start + windowSamples >= total;
        const auto count = end - start;
        // The final argument gives the window's start in encoder frames, which places the window
        // on the recording's time axis so that the timestamps of different windows can be compared
        // during merging.
        const auto window =
            manager.executeMLInference(audioSamples_.subspan(static_cast<std::size_t>(start),
                                                             static_cast<std::size_t>(count)),
                                       AsrManager::windowSamples, count, ASRConstants::calculateEncoderFrames(count),
                                       state, 0, isLast, start / ASRConstants::samplesPerEncoderFrame);
        runs.push_back(windowRun(window.hypothesis, window.encoderSequenceLength));
        if (isLast)
            break;
    }

    // An empty recording gives no runs, so the result is built from empty lists.
    std::vector<TokenTriple> merged = runs.empty() ? std::vector<TokenTriple>{} : std::move(runs.front());
    for (std::size_t i = 1; i < runs.size(); ++i)
        merged = mergeChunks(merged, runs[i]);
    // The sort is stable, so tokens sharing a frame keep the order the merge gave them.
    std::ranges::stable_sort(merged, {}, &TokenTriple::timestamp);

    std::vector<int> tokens;
    std::vector<std::int64_t> timestamps;
    std::vector<float> confidences;
    tokens.reserve(merged.size());
    timestamps.reserve(merged.size());
    confidences.reserve(merged.size());
    for (const auto& triple : merged) {
        tokens.push_back(triple.token);
        timestamps.push_back(triple.timestamp);
        confidences.push_back(triple.confidence);
    }
    return manager.buildResult(tokens, timestamps, confidences, {}, total, startTime);
}

std::vector<TokenTriple> ChunkProcessor::windowRun(const TdtHypothesis& hypothesis, std::int64_t encoderSequenceLength)
{
    std::vector<TokenTriple> run;
    // An empty hypothesis or zero-length encoder output yields an empty run even when the lists
    // disagree; the length check applies only to non-empty output.
    if (hypothesis.ySequence.empty() || encoderSequenceLength == 0)
        return run;
    if (hypothesis.timestamps.size() != hypothesis.ySequence.size() ||
        hypothesis.tokenConfidences.size() != hypothesis.ySequence.size())
        throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    run.reserve(hypothesis.ySequence.size());
    for (std::size_t i = 0; i < hypothesis.ySequence.size(); ++i)
        run.push_back({hypothesis.ySequence[i], hypothesis.timestamps[i], hypothesis.tokenConfidences[i]});
    return run;
}

bool ChunkProcessor::matches(const IndexedToken& a, const IndexedToken& b, double tolerance) const
{
    // Same token id, and start times strictly closer than tolerance seconds; with the default
    // overlap the tolerance is 1 s.
    return a.token.token == b.token.token && std::abs(a.start - b.start) < tolerance;
}

std::vector<TokenTriple> ChunkProcessor::mergeChunks(const std::vector<TokenTriple>& left,
                                                     const std::vector<TokenTriple>& right) const
{
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    // f is seconds per encoder frame, 0.08 at 16000 Hz; a token occupies the span from its start
    // to start + f.
    const double f = frameSeconds();
    const double leftEnd = f * static_cast<double>(left.back().timestamp) + f;
    const double rightStart = f * static_cast<double>(right.front().timestamp);
    // Example at 0.08 s per frame: a left run whose last token is at frame 100 ends at 8.08 s, and
    // a right run starting at frame 102 starts at 8.16 s, so the runs are simply concatenated.
    if (leftEnd <= rightStart) {
        auto result = left;
        result.insert(result.end(), right.begin(), right.end());
        return result;
    }

    std::vector<IndexedToken> leftOverlap;
    std::vector<IndexedToken> rightOverlap;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double start = f * static_cast<double>(left[i].timestamp);
        // Left tokens whose frame ends no earlier than overlapSeconds before the right run begins
        // are candidates; right tokens starting before the left run's end plus overlapSeconds are
        // candidates likewise.
        if (start + f > rightStart - overlapSeconds_)
            leftOverlap.push_back({i, left[i], start, start + f});
    }
    for (std::size_t i = 0; i < right.size(); ++i) {
        const double start = f * static_cast<double>(right[i].timestamp);
        if (start < leftEnd + overlapSeconds_)
            rightOverlap.push_back({i, right[i], start, start + f});
    }
    // A single candidate on either side is too little to align on.
    if (leftOverlap.size() < 2 || rightOverlap.size() < 2)
        return cutAtMidpoint(left, right);

    const double tolerance = overlapSeconds_ / 2;
    const auto contiguous = findLongestContiguousMatch(leftOverlap, rightOverlap, tolerance);
    // A contiguous match is accepted when it covers at least half the left candidates, counted as
    // max(size, 3) / 2 in integers: 7 candidates need 3 matches, 2 candidates need 1.
    if (contiguous.size() >= std::max<std::size_t>(leftOverlap.size(), 3) / 2 && !contiguous.empty())
        return mergeUsingMatches(contiguous, leftOverlap, rightOverlap, left, right);
    const auto common = findLongestCommonSubsequence(leftOverlap, rightOverlap, tolerance);
    if (!common.empty())
        return mergeUsingMatches(common, leftOverlap, rightOverlap, left, right);
    return cutAtMidpoint(left, right);
}

// A triple that starts exactly on the midpoint is kept once: from the left run when it has
// one there, else from the right run.
std::vector<TokenTriple> ChunkProcessor::cutAtMidpoint(const std::vector<TokenTriple>& left,
                                                       const std::vector<TokenTriple>& right) const
{
    // In frames, so that a start on the midpoint compares exactly.
    const double midpoint =
        (static_cast<double>(left.back().timestamp + 1) + static_cast<double>(right.front().timestamp)) / 2;
    const auto frame = [](const TokenTriple& t) { return static_cast<double>(t.timestamp); };
    const bool leftHasMidpoint = std::ranges::any_of(left, [&](const auto& t) { return frame(t) == midpoint; });
    // Example: the left run ends at frame 100 and the right run begins at frame 96, so the
    // midpoint is (101 + 96) / 2 = 98.5; the left run keeps frames up to 98 and the right run
    // contributes frames from 99.
    std::vector<TokenTriple> result;
    for (const auto& t : left)
        if (frame(t) <= midpoint)
            result.push_back(t);
    for (const auto& t : right)
        if (frame(t) > midpoint || (frame(t) == midpoint && !leftHasMidpoint))
            result.push_back(t);
    return result;
}

// Tries every pair of starting positions and extends while the tokens keep matching, so the cost
// grows with the product of the two sizes times the run length. Only a strictly longer run
// replaces the best, so the first longest run found wins. The pairs are indexes into the overlap
// lists, not into the runs.
ChunkProcessor::Matches ChunkProcessor::findLongestContiguousMatch(const std::vector<IndexedToken>& left,
                                                                   const std::vector<IndexedToken>& right,
                                                                   double tolerance) const
{
    Matches best;
    for (std::size_t i = 0; i < left.size(); ++i) {
        for (std::size_t j = 0; j < right.size(); ++j) {
            std::size_t k = 0;
            while (i + k < left.size() && j + k < right.size() && matches(left[i + k], right[j + k], tolerance))
                ++k;
            if (k > best.size()) {
                best.clear();
                for (std::size_t m = 0; m < k; ++m)
                    best.emplace_back(i + m, j + m);
            }
        }
    }
    return best;
}

ChunkProcessor::Matches ChunkProcessor::findLongestCommonSubsequence(const std::vector<IndexedToken>& left,
                                                                     const std::vector<IndexedToken>& right,
                                                                     double tolerance) const
{
    const std::size_t rows = left.size() + 1;
    const std::size_t columns = right.size() + 1;
    std::vector<int> table(rows * columns, 0);
    const auto at = [&](std::size_t i, std::size_t j) -> int& { return table[i * columns + j]; };
    // at(i, j) holds the length of the longest matching subsequence of the first i left and first
    // j right candidates; row and column zero stay 0.
    for (std::size_t i = 1; i < rows; ++i)
        for (std::size_t j = 1; j < columns; ++j)
            at(i, j) = matches(left[i - 1], right[j - 1], tolerance) ? at(i - 1, j - 1) + 1
                                                                     : std::max(at(i - 1, j), at(i, j - 1));
    Matches pairs;
    std::size_t i = left.size();
    std::size_t j = right.size();
    // Walks back from the bottom-right corner, taking a pair wherever the tokens match; when
    // skipping either side scores the same, it drops the right candidate.
    while (i > 0 && j > 0) {
        if (matches(left[i - 1], right[j - 1], tolerance)) {
            pairs.emplace_back(i - 1, j - 1);
            --i;
            --j;
        } else if (at(i - 1, j) > at(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    // Pairs are collected from the end, so reversing puts both indexes in ascending order, which
    // mergeUsingMatches relies on.
    std::ranges::reverse(pairs);
    return pairs;
}

std::vector<TokenTriple> ChunkProcessor::mergeUsingMatches(const Matches& matches,
                                                           const std::vector<IndexedToken>& leftOverlap,
                                                           const std::vector<IndexedToken>& rightOverlap,
                                                           const std::vector<TokenTriple>& left,
                                                           const std::vector<TokenTriple>& right) const
{
    if (matches.empty())
        return cutAtMidpoint(left, right);
    // Translates overlap-list indexes into positions in the full runs.
    Matches positions;
    positions.reserve(matches.size());
    for (const auto& [l, r] : matches)
        positions.emplace_back(leftOverlap[l].index, rightOverlap[r].index);

    const auto range = [](const std::vector<TokenTriple>& run, std::size_t from, std::size_t to) {
        // Empty when to does not exceed from, as between adjacent matched tokens.
        return std::span<const TokenTriple>(run).subspan(from, to > from ? to - from : 0);
    };
    // Example with positions (5,0), (6,1), (8,2): left[0..4], then left[5], left[6], the left gap
    // left[7] (the right gap is empty), left[8], then the right run from right[3] onward.
    std::vector<TokenTriple> result(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(positions.front().first));
    for (std::size_t p = 0; p < positions.size(); ++p) {
        const auto [l, r] = positions[p];
        // Matched tokens are taken from the left run.
        result.push_back(left[l]);
        if (p + 1 == positions.size())
            break;
        const auto [nextL, nextR] = positions[p + 1];
        const auto leftGap = range(left, l + 1, nextL);
        const auto rightGap = range(right, r + 1, nextR);
        // Between two matches the longer of the two gaps is kept, the left one on a tie.
        const auto& gap = leftGap.size() >= rightGap.size() ? leftGap : rightGap;
        result.insert(result.end(), gap.begin(), gap.end());
    }
    // After the last match the remainder comes from the right run only.
    const auto tail = range(right, positions.back().second + 1, right.size());
    result.insert(result.end(), tail.begin(), tail.end());
    return result;
}

} // namespace murmurik
