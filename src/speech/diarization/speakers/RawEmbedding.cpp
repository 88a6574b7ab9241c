/*
 * Stores one segment's embedding scaled to unit length, together with its segment id and
 * timestamp. It converts to and from JSON through SpeakerJson's encoders and readers.
 */
#include "speech/diarization/speakers/RawEmbedding.h"

#include "speech/diarization/speakers/Speaker.h"
#include "speech/diarization/speakers/SpeakerJson.h"
#include "speech/diarization/speakers/SpeakerUtilities.h"

namespace murmurik {

RawEmbedding::RawEmbedding(parlane::platform::Uuid segmentId, std::span<const float> embedding,
                           SpeakerTimePoint timestamp)
    : segmentId(segmentId), embedding(SpeakerUtilities::unitLength(embedding)), timestamp(timestamp)
{
}

nlohmann::ordered_json RawEmbedding::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["segmentId"] = segmentId.toString();
    json["embedding"] = SpeakerJson::encodeFloats(embedding);
    json["timestamp"] = SpeakerJson::encodeDate(timestamp);
    return json;
}

RawEmbedding RawEmbedding::fromJson(const nlohmann::ordered_json& json)
{
    SpeakerJson::requireObject(json, "RawEmbedding");
    // Starts from a default entry, and each field is then read by its key.
    RawEmbedding entry;
    entry.segmentId = SpeakerJson::uuid(json, "segmentId");
    entry.embedding = SpeakerJson::floats(json, "embedding");
    entry.timestamp = SpeakerJson::date(json, "timestamp");
    return entry;
}

} // namespace murmurik
