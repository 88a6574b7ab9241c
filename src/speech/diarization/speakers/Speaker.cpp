/*
 * Keeps a speaker's voice print in step with its history of segment embeddings. Adding or removing
 * an entry recomputes the print as the unit-length mean of the history. updateMainEmbedding then
 * leans that mean toward the newest segment, and mergeWith pools two histories. toJson and
 * fromJson carry every field through SpeakerJson's strict readers and writers.
 */
#include "speech/diarization/speakers/Speaker.h"

#include "speech/diarization/speakers/SpeakerJson.h"
#include "speech/diarization/speakers/SpeakerUtilities.h"

#include <algorithm>

namespace murmurik {

using parlane::platform::Uuid;

Speaker::Speaker(std::optional<std::string> id, std::optional<std::string> name, std::vector<float> currentEmbedding,
                 float duration, std::optional<SpeakerTimePoint> createdAt, std::optional<SpeakerTimePoint> updatedAt,
                 bool isPermanent)
    : currentEmbedding(SpeakerUtilities::unitLength(currentEmbedding)), duration(duration), isPermanent(isPermanent)
{
    const auto now = std::chrono::system_clock::now();
    // The id is fixed here and has no setter, so equality and hashing by id stay stable.
    id_ = id ? std::move(*id) : Uuid::random().toString();
    this->name = name ? std::move(*name) : id_;
    this->createdAt = createdAt.value_or(now);
    this->updatedAt = updatedAt.value_or(now);
}

// Decoded is a private tag, so only fromJson can build a speaker whose fields are left at their
// defaults and then filled from JSON.
Speaker::Speaker(Decoded, std::string id) : id_(std::move(id))
{
}

void Speaker::recalculateMainEmbedding()
{
    if (rawEmbeddings.empty())
        return;
    // The first entry sets the dimension and entries of any other length are skipped, so with a
    // first entry of 256 values a 192-value entry adds nothing to the mean.
    const std::size_t length = rawEmbeddings.front().embedding.size();
    if (length == 0)
        return;
    std::vector<float> sum(length, 0.0f);
    std::size_t count = 0;
    for (const auto& entry : rawEmbeddings) {
        if (entry.embedding.size() != length)
            continue;
        for (std::size_t i = 0; i < length; ++i)
            sum[i] += entry.embedding[i];
        ++count;
    }
    if (count == 0)
        return;
    for (float& v : sum)
        v /= float(count);
    // A mean of unit vectors can be shorter than one, so it is normalised again.
    currentEmbedding = SpeakerUtilities::unitLength(sum);
    updatedAt = std::chrono::system_clock::now();
}

void Speaker::addRawEmbedding(const RawEmbedding& entry)
{
    // The test is written as a negated > so that a NaN energy is rejected too.
    if (!(SpeakerUtilities::sumOfSquares(entry.embedding) > energyFloor))
        return;
    // With 50 entries stored, the next push first erases index 0, so the size stays at 50.
    if (rawEmbeddings.size() >= historyCap)
        rawEmbeddings.erase(rawEmbeddings.begin());
    rawEmbeddings.push_back(entry);
    recalculateMainEmbedding();
}

std::optional<RawEmbedding> Speaker::removeRawEmbedding(const Uuid& segmentId)
{
    auto found = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
                              [&](const RawEmbedding& entry) { return entry.segmentId == segmentId; });
    if (found == rawEmbeddings.end())
        return std::nullopt;
    RawEmbedding removed = std::move(*found);
    rawEmbeddings.erase(found);
    recalculateMainEmbedding();
    return removed;
}

void Speaker::updateMainEmbedding(float segmentDuration, const std::vector<float>& embedding, const Uuid& segmentId,
                                  float alpha)
{
    if (!(SpeakerUtilities::sumOfSquares(embedding) > energyFloor))
        return;
    const auto now = std::chrono::system_clock::now();
    RawEmbedding entry(segmentId, embedding, now);
    // The RawEmbedding constructor made this unit-length copy. It is kept apart because
    // addRawEmbedding overwrites currentEmbedding.
    const std::vector<float> unit = entry.embedding;
    addRawEmbedding(entry);
    // Blends from the history's mean, which already holds the new entry.
    if (currentEmbedding.size() == unit.size()) {
        // With alpha 0.9 the result is 90% history mean and 10% new print. The blend is skipped
        // when the dimensions differ.
        for (std::size_t i = 0; i < unit.size(); ++i)
            currentEmbedding[i] = alpha * currentEmbedding[i] + (1.0f - alpha) * unit[i];
        currentEmbedding = SpeakerUtilities::unitLength(currentEmbedding);
    }
    duration += segmentDuration;
    updatedAt = now;
    updateCount += 1;
}

void Speaker::mergeWith(const Speaker& other, const std::optional<std::string>& keepName)
{
    std::vector<RawEmbedding> combined = rawEmbeddings;
    combined.insert(combined.end(), other.rawEmbeddings.begin(), other.rawEmbeddings.end());
    // Both histories are pooled and trimmed to historyCap by newestFirstCapped before the print is
    // recomputed from them.
    rawEmbeddings = SpeakerUtilities::newestFirstCapped(std::move(combined), historyCap);
    duration += other.duration;
    if (keepName)
        name = *keepName;
    recalculateMainEmbedding();
    updatedAt = std::chrono::system_clock::now();
    // The counts are added, so counts of 12 and 5 give 17.
    updateCount += other.updateCount;
}

SendableSpeaker Speaker::toSendable() const
{
    return SendableSpeaker(*this);
}

nlohmann::ordered_json Speaker::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id_;
    json["name"] = name;
    json["currentEmbedding"] = SpeakerJson::encodeFloats(currentEmbedding);
    json["duration"] = double(duration);
    json["createdAt"] = SpeakerJson::encodeDate(createdAt);
    json["updatedAt"] = SpeakerJson::encodeDate(updatedAt);
    json["updateCount"] = updateCount;
    auto history = nlohmann::ordered_json::array();
    for (const auto& entry : rawEmbeddings)
        history.push_back(entry.toJson());
    json["rawEmbeddings"] = std::move(history);
    json["isPermanent"] = isPermanent;
    return json;
}

std::shared_ptr<Speaker> Speaker::fromJson(const nlohmann::ordered_json& json)
{
    SpeakerJson::requireObject(json, "Speaker");
    // requireObject runs first, so the key lookups below only ever see an object. Any missing key
    // or wrong type throws SpeakerDecodingError.
    auto speaker = std::shared_ptr<Speaker>(new Speaker(Decoded{}, SpeakerJson::text(json, "id")));
    speaker->name = SpeakerJson::text(json, "name");
    // The embedding is stored as read, without the unit-length step that the public constructor
    // applies.
    speaker->currentEmbedding = SpeakerJson::floats(json, "currentEmbedding");
    speaker->duration = SpeakerJson::number(json, "duration");
    speaker->createdAt = SpeakerJson::date(json, "createdAt");
    speaker->updatedAt = SpeakerJson::date(json, "updatedAt");
    speaker->updateCount = SpeakerJson::integer(json, "updateCount");
    for (const auto& entry : SpeakerJson::array(json, "rawEmbeddings"))
        speaker->rawEmbeddings.push_back(RawEmbedding::fromJson(entry));
    speaker->isPermanent = SpeakerJson::boolean(json, "isPermanent");
    return speaker;
}

} // namespace murmurik
