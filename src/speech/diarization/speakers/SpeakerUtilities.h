#pragma once
// The speaker arithmetic of online diarization: embedding distance and quality checks,
// the assignment rule, and pure functions that build, update and merge speaker data.
// Nothing here throws: bad input gives a neutral answer and a line on the shared
// "SpeakerUtilities" logger.
#include "speech/common/AppLogger.h"
#include "speech/diarization/speakers/RawEmbedding.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace murmurik {

class Speaker;

namespace SpeakerUtilities {

const AppLogger& logger();

// x / max(‖x‖, 1e-12); an empty vector stays empty.
std::vector<float> unitLength(std::span<const float> x);
// Σx² in single precision.
float sumOfSquares(std::span<const float> x);

// In [0, 2]; +inf when it cannot be computed; NaN passes through.
float cosineDistance(std::span<const float> a, std::span<const float> b);
bool validateEmbedding(std::span<const float> embedding, float minMagnitude = 0.1f);

struct AssignmentConfig {
    float maxDistanceForAssignment;
    float maxDistanceForUpdate;
    float minSpeakerDuration;
    float minSegmentDuration;

    static const AssignmentConfig macOS;
    static const AssignmentConfig iOS;
    // The desktop thresholds: Linux runs the package where macOS would.
    static const AssignmentConfig& current();
};

struct AssignmentDecision {
    bool shouldAssign = false;
    bool shouldUpdate = false;
    float confidence = 0;
    std::string reason;
};

AssignmentDecision shouldAssignSpeaker(float distance, float duration,
                                       const AssignmentConfig& config = AssignmentConfig::current());

struct ClosestSpeaker {
    std::shared_ptr<Speaker> speaker;
    float distance;
};
// The first candidate at the strictly smallest distance; a NaN distance never wins.
ClosestSpeaker findClosestSpeaker(std::span<const float> embedding,
                                  const std::vector<std::shared_ptr<Speaker>>& candidates);

// alpha·unit(current) + (1 − alpha)·unit(new), unit length; absent for unusable input.
std::optional<std::vector<float>> updateEmbedding(std::span<const float> current, std::span<const float> newEmbedding,
                                                  float alpha);
// The unit-length mean of the embeddings as long as the first one.
std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings);

struct SpeakerCreationParams {
    std::string id;
    std::string name;
    float duration = 0;
    std::vector<float> embedding;
    SpeakerTimePoint createdAt;
    SpeakerTimePoint updatedAt;

    // An absent name becomes "Speaker <id>"; the embedding is stored unchanged.
    SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration, std::vector<float> embedding,
                          SpeakerTimePoint createdAt, SpeakerTimePoint updatedAt);
};

struct SpeakerCreationFailure {
    std::string reason;
};

using SpeakerCreationResult = std::variant<SpeakerCreationParams, SpeakerCreationFailure>;

SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, std::span<const float> embedding,
                                              const AssignmentConfig& config = AssignmentConfig::current());
std::shared_ptr<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                       std::span<const float> embedding,
                                       const AssignmentConfig& config = AssignmentConfig::current());

struct RawEmbeddingAddition {
    std::vector<RawEmbedding> updated;
    bool shouldRecalculate = false;
};
// A maximum below 1 counts as 1, so a full history always loses exactly its oldest entry.
std::optional<RawEmbeddingAddition> addRawEmbedding(const std::vector<RawEmbedding>& history,
                                                    const parlane::platform::Uuid& segmentId,
                                                    std::span<const float> embedding, SpeakerTimePoint timestamp,
                                                    int maxCapacity);

struct RawEmbeddingRemoval {
    std::vector<RawEmbedding> updated;
    std::optional<RawEmbedding> removed;
    bool shouldRecalculate = false;
};
RawEmbeddingRemoval removeRawEmbedding(const std::vector<RawEmbedding>& history,
                                       const parlane::platform::Uuid& segmentId);

struct SpeakerUpdateResult {
    std::optional<std::vector<float>> updatedMainEmbedding;
    std::vector<RawEmbedding> updatedRawEmbeddings;
    float updatedDuration = 0;
    bool shouldRecalculate = false;
};
std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(std::span<const float> currentMainEmbedding,
                                                            const std::vector<RawEmbedding>& currentRawEmbeddings,
                                                            float currentDuration, float segmentDuration,
                                                            std::span<const float> segmentEmbedding,
                                                            const parlane::platform::Uuid& segmentId, float alpha,
                                                            float minSegmentDuration);

struct SpeakerMergeResult {
    std::vector<RawEmbedding> mergedRaw;
    float mergedDuration = 0;
    std::optional<std::vector<float>> newMainEmbedding;
};
// Above the cap: sorted newest first (stable for equal timestamps) and cut to the cap; else unchanged.
std::vector<RawEmbedding> newestFirstCapped(std::vector<RawEmbedding> combined, std::size_t cap);

// Above the maximum the newest entries are kept, newest first; a negative maximum keeps none.
SpeakerMergeResult mergeSpeakers(const std::vector<RawEmbedding>& speaker1Raw, float speaker1Duration,
                                 const std::vector<RawEmbedding>& speaker2Raw, float speaker2Duration, int maxCapacity);

} // namespace SpeakerUtilities
} // namespace murmurik
