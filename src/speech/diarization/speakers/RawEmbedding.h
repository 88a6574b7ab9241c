#pragma once
// One entry of a speaker's segment history: the voice print of one segment.
#include "platform/base/Uuid.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <span>
#include <vector>

namespace murmurik {

using SpeakerTimePoint = std::chrono::system_clock::time_point;

struct RawEmbedding {
    parlane::platform::Uuid segmentId;
    std::vector<float> embedding;
    SpeakerTimePoint timestamp;

    RawEmbedding() = default;
    // Stores the unit-length form of the embedding.
    RawEmbedding(parlane::platform::Uuid segmentId, std::span<const float> embedding, SpeakerTimePoint timestamp);

    // {"segmentId", "embedding", "timestamp"}; dates as nanosecond ISO-8601 UTC text.
    nlohmann::ordered_json toJson() const;
    // Stores the values as read (no unit length); throws SpeakerDecodingError on a missing key or wrong type.
    static RawEmbedding fromJson(const nlohmann::ordered_json& json);
};

} // namespace murmurik
