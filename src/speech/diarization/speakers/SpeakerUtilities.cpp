/*
 * Implements the SpeakerUtilities functions: vector norms, cosine distance, the embedding quality
 * check, the assignment rule, and transformations that return new speaker data and leave their
 * inputs unchanged. validateEmbedding with minimum magnitude 0.1 gates every creation, update and
 * raw-history addition. createSpeaker goes through validateSpeakerCreation;
 * updateSpeakerWithSegment chains addRawEmbedding and updateEmbedding; mergeSpeakers runs
 * newestFirstCapped and then averageEmbeddings. The only state shared between calls is the
 * function-local static logger.
 */
#include "speech/diarization/speakers/SpeakerUtilities.h"

#include "speech/diarization/speakers/Speaker.h"
#include "speech/recognizer/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmurik::SpeakerUtilities {

using parlane::platform::Uuid;

namespace {
// Serves as the "cannot compare" distance and as the starting best in findClosestSpeaker.
constexpr float infinity = std::numeric_limits<float>::infinity();
// The raw-history limit that updateSpeakerWithSegment passes to addRawEmbedding.
constexpr std::size_t historyCap = 50;
} // namespace

const AppLogger& logger()
{
    // A function-local static is constructed once, on first use, and C++ makes that first
    // initialization thread-safe.
    static const AppLogger shared("SpeakerUtilities");
    return shared;
}

float sumOfSquares(std::span<const float> x)
{
    float sum = 0;
    for (float v : x)
        sum += v * v;
    return sum;
}

std::vector<float> unitLength(std::span<const float> x)
{
    // Example: (3, 4) has sum 25, norm 5 and scale 0.2, giving (0.6, 0.8); an all-zero vector
    // meets the 1e-12 floor instead of dividing by zero and stays all zero.
    const float scale = 1.0f / std::max(std::sqrt(sumOfSquares(x)), 1e-12f);
    std::vector<float> result(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        result[i] = x[i] * scale;
    return result;
}

float cosineDistance(std::span<const float> a, std::span<const float> b)
{
    if (a.empty() || a.size() != b.size()) {
        logger().error("Invalid embeddings: a.count=" + std::to_string(a.size()) +
                       ", b.count=" + std::to_string(b.size()));
        return infinity;
    }
    float dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        dot += a[i] * b[i];
    const float sa = sumOfSquares(a);
    const float sb = sumOfSquares(b);
    // Written with negation so a NaN sum of squares is rejected along with zero.
    if (!(sa > 0) || !(sb > 0)) {
        logger().warning("Zero magnitude embedding detected");
        return infinity;
    }
    // Vectors already within 0.001 of unit squared length, such as unitLength outputs, use the dot
    // product directly and skip both square roots.
    const bool unit = std::fabs(sa - 1.0f) <= 0.001f && std::fabs(sb - 1.0f) <= 0.001f;
    const float similarity = unit ? dot : dot / (std::sqrt(sa) * std::sqrt(sb));
    // Example: (1, 0) against (0, 2) gives dot 0, similarity 0 and distance 1; against (-1, 0) it
    // gives similarity -1 and distance exactly 2. Similarity above 1 is clamped so the distance
    // never goes below 0.
    if (similarity <= -1.0f)
        return 2.0f;
    // A NaN from NaN components is returned as it is, so callers that compare with < never pick
    // it.
    if (std::isnan(similarity))
        return similarity;
    return 1.0f - std::min(similarity, 1.0f);
}

bool validateEmbedding(std::span<const float> embedding, float minMagnitude)
{
    if (embedding.empty()) {
        logger().error("Empty embedding");
        return false;
    }
    const float magnitude = std::sqrt(sumOfSquares(embedding));
    // The negated form rejects a NaN magnitude and a magnitude equal to the minimum: a norm of
    // exactly 0.1 fails.
    if (!(minMagnitude < magnitude)) {
        logger().warning("Low magnitude embedding: " + shortestDecimal(magnitude));
        return false;
    }
    // Infinite components give an infinite magnitude that passes the test above, so they are
    // caught only here.
    if (std::any_of(embedding.begin(), embedding.end(), [](float v) { return !std::isfinite(v); })) {
        logger().error("Embedding contains NaN or Inf");
        return false;
    }
    return true;
}

// Fields in order: assignment distance limit, update distance limit, minimum speaker duration,
// minimum segment duration; the two presets differ only in the assignment limit.
const AssignmentConfig AssignmentConfig::macOS{0.65f, 0.45f, 4.0f, 1.0f};
const AssignmentConfig AssignmentConfig::iOS{0.55f, 0.45f, 4.0f, 1.0f};

const AssignmentConfig& AssignmentConfig::current()
{
    return macOS;
}

AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig& config)
{
    AssignmentDecision decision;
    // The confidence is 1 − distance with no clamping, so it is negative beyond distance 1 and
    // −inf for an infinite distance.
    decision.confidence = 1.0f - distance;
    // Example with the macOS values: distance 0.5 and duration 2 is assigned without update (2 <
    // 4); distance 0.5 and duration 5 is still not updated (0.5 > 0.45); distance 0.7 gives
    // "Distance too far"; distance 0.3 and duration 0.5 gives "Duration too short".
    if (distance < 0.2f) {
        decision.shouldAssign = true;
        decision.shouldUpdate = !(config.minSpeakerDuration > duration);
        decision.reason = "Very high confidence match";
    } else if (distance < config.maxDistanceForAssignment && config.minSegmentDuration <= duration) {
        decision.shouldAssign = true;
        decision.shouldUpdate = config.minSpeakerDuration <= duration && distance <= config.maxDistanceForUpdate;
        decision.reason = "Sufficient confidence and duration";
    } else {
        decision.reason = distance >= config.maxDistanceForAssignment ? "Distance too far" : "Duration too short";
    }
    return decision;
}

ClosestSpeaker findClosestSpeaker(std::span<const float> embedding,
                                  const std::vector<std::shared_ptr<Speaker>>& candidates)
{
    // With no candidates, or only infinite or NaN distances, the result keeps a null speaker and
    // +inf. Every candidate is dereferenced, so none may be null.
    ClosestSpeaker best{nullptr, infinity};
    for (const auto& candidate : candidates) {
        const float distance = cosineDistance(embedding, candidate->currentEmbedding);
        if (distance < best.distance)
            best = {candidate, distance};
    }
    return best;
}

std::optional<std::vector<float>> updateEmbedding(std::span<const float> current, std::span<const float> newEmbedding,
                                                  float alpha)
{
    // Only the new embedding must pass the quality check; the current one needs only to be
    // non-empty and the same size.
    if (current.empty() || current.size() != newEmbedding.size() || !validateEmbedding(newEmbedding, 0.1f)) {
        logger().error("Invalid embeddings for update");
        return std::nullopt;
    }
    const auto c = unitLength(current);
    const auto n = unitLength(newEmbedding);
    std::vector<float> blended(c.size());
    for (std::size_t i = 0; i < c.size(); ++i)
        blended[i] = alpha * c[i] + (1.0f - alpha) * n[i];
    return unitLength(blended);
}

std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings)
{
    if (embeddings.empty() || embeddings.front().empty())
        return std::nullopt;
    const std::size_t n = embeddings.front().size();
    std::vector<float> sum(n, 0.0f);
    std::size_t count = 0;
    // Vectors of a different length are skipped and not counted. Example: (1, 0), (0, 1), (1, 1,
    // 1) average to (0.5, 0.5), which becomes about (0.707, 0.707).
    for (const auto& embedding : embeddings) {
        if (embedding.size() != n)
            continue;
        for (std::size_t i = 0; i < n; ++i)
            sum[i] += embedding[i];
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    for (float& v : sum)
        v /= float(count);
    return unitLength(sum);
}

SpeakerCreationParams::SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                                             std::vector<float> embedding, SpeakerTimePoint createdAt,
                                             SpeakerTimePoint updatedAt)
    : id(std::move(id)), duration(duration), embedding(std::move(embedding)), createdAt(createdAt), updatedAt(updatedAt)
{
    // this->id is used because the parameter id has already been moved from.
    this->name = name ? std::move(*name) : "Speaker " + this->id;
}

SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, std::span<const float> embedding,
                                              const AssignmentConfig& config)
{
    // Duration is checked before the embedding, so a short segment reports the duration reason.
    // The negated form also rejects a NaN duration.
    if (!(config.minSpeakerDuration <= duration))
        return SpeakerCreationFailure{"Duration " + shortestDecimal(duration) + " < minimum " +
                                      shortestDecimal(config.minSpeakerDuration)};
    if (!validateEmbedding(embedding, 0.1f))
        return SpeakerCreationFailure{"Invalid embedding: failed quality checks"};
    const auto now = std::chrono::system_clock::now();
    // Both timestamps take the same instant, and the stored embedding is a unit-length copy.
    return SpeakerCreationParams(id, name, duration, unitLength(embedding), now, now);
}

std::shared_ptr<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                       std::span<const float> embedding, const AssignmentConfig& config)
{
    auto result = validateSpeakerCreation(id, name, duration, embedding, config);
    if (auto* failure = std::get_if<SpeakerCreationFailure>(&result)) {
        logger().error("Failed to create speaker: " + failure->reason);
        return nullptr;
    }
    auto& params = std::get<SpeakerCreationParams>(result);
    return std::make_shared<Speaker>(params.id, params.name, std::move(params.embedding), params.duration,
                                     params.createdAt, params.updatedAt, false);
}

std::optional<RawEmbeddingAddition> addRawEmbedding(const std::vector<RawEmbedding>& history, const Uuid& segmentId,
                                                    std::span<const float> embedding, SpeakerTimePoint timestamp,
                                                    int maxCapacity)
{
    if (!validateEmbedding(embedding, 0.1f)) {
        logger().warning("Invalid embedding for segment " + segmentId.toString());
        return std::nullopt;
    }
    RawEmbeddingAddition result;
    // The input history is copied, never modified. Only the front entry is dropped, once, so with
    // cap 50 a full 50-entry history stays at 50.
    result.updated = history;
    // A maximum below 1 would have nothing left to drop from an empty history.
    const std::size_t cap = std::size_t(std::max(maxCapacity, 1));
    if (result.updated.size() >= cap)
        result.updated.erase(result.updated.begin());
    result.updated.emplace_back(segmentId, embedding, timestamp);
    // This becomes true from the third entry on.
    result.shouldRecalculate = result.updated.size() > 2;
    return result;
}

RawEmbeddingRemoval removeRawEmbedding(const std::vector<RawEmbedding>& history, const Uuid& segmentId)
{
    RawEmbeddingRemoval result;
    result.updated = history;
    // Only the first entry with the segment id is removed; when none matches, the copy is returned
    // with nothing removed and no recalculation.
    auto found = std::find_if(result.updated.begin(), result.updated.end(),
                              [&](const RawEmbedding& entry) { return entry.segmentId == segmentId; });
    if (found == result.updated.end())
        return result;
    result.removed = std::move(*found);
    result.updated.erase(found);
    result.shouldRecalculate = !result.updated.empty();
    return result;
}

std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(std::span<const float> currentMainEmbedding,
                                                            const std::vector<RawEmbedding>& currentRawEmbeddings,
                                                            float currentDuration, float segmentDuration,
                                                            std::span<const float> segmentEmbedding,
                                                            const Uuid& segmentId, float alpha,
                                                            float minSegmentDuration)
{
    // A segment exactly as long as the minimum is accepted.
    if (minSegmentDuration > segmentDuration || !validateEmbedding(segmentEmbedding, 0.1f))
        return std::nullopt;
    auto added = addRawEmbedding(currentRawEmbeddings, segmentId, segmentEmbedding, std::chrono::system_clock::now(),
                                 int(historyCap));
    if (!added)
        return std::nullopt;
    SpeakerUpdateResult result;
    result.updatedRawEmbeddings = std::move(added->updated);
    // This may be absent when the current main embedding is empty or of another length, while the
    // history and the duration are still updated.
    result.updatedMainEmbedding = updateEmbedding(currentMainEmbedding, segmentEmbedding, alpha);
    result.updatedDuration = currentDuration + segmentDuration;
    result.shouldRecalculate = result.updatedRawEmbeddings.size() > 2;
    return result;
}

std::vector<RawEmbedding> newestFirstCapped(std::vector<RawEmbedding> combined, std::size_t cap)
{
    if (combined.size() > cap) {
        // Example with cap 2 and timestamps [1, 3, 2]: the result is [3, 2]. At or below the cap,
        // the first speaker's entries stay ahead of the second's.
        std::stable_sort(combined.begin(), combined.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        combined.resize(cap);
    }
    return combined;
}

SpeakerMergeResult mergeSpeakers(const std::vector<RawEmbedding>& speaker1Raw, float speaker1Duration,
                                 const std::vector<RawEmbedding>& speaker2Raw, float speaker2Duration, int maxCapacity)
{
    std::vector<RawEmbedding> merged = speaker1Raw;
    merged.insert(merged.end(), speaker2Raw.begin(), speaker2Raw.end());
    SpeakerMergeResult result;
    // With a maximum of 0 or less, nothing is kept, and averageEmbeddings then leaves the main
    // embedding absent.
    result.mergedRaw = newestFirstCapped(std::move(merged), std::size_t(std::max(maxCapacity, 0)));
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(result.mergedRaw.size());
    for (const auto& entry : result.mergedRaw)
        embeddings.push_back(entry.embedding);
    result.newMainEmbedding = averageEmbeddings(embeddings);
    // Durations add up in full, whatever entries the cap dropped.
    result.mergedDuration = speaker1Duration + speaker2Duration;
    return result;
}

} // namespace murmurik::SpeakerUtilities
