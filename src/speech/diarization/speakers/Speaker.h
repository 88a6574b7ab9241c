#pragma once
// One known voice of the speaker database: its voice print, speech time and a bounded
// history of segment embeddings the voice print is derived from. Shared by reference
// (std::shared_ptr); equal and hashed by id alone. It has no lock of its own: the
// database changes it under its own lock.
#include "speech/diarization/speakers/RawEmbedding.h"
#include "speech/diarization/speakers/SendableSpeaker.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace murmurik {

// Decoding a speaker or a history entry from JSON failed (missing key or wrong type).
class SpeakerDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Speaker {
public:
    static constexpr std::size_t historyCap = 50;
    // Σx² must exceed this for an embedding to enter the history.
    static constexpr float energyFloor = 0.01f;

    // An absent id becomes a new UUID text, an absent name the id; the embedding is stored unit-length.
    explicit Speaker(std::optional<std::string> id = std::nullopt, std::optional<std::string> name = std::nullopt,
                     std::vector<float> currentEmbedding = {}, float duration = 0,
                     std::optional<SpeakerTimePoint> createdAt = std::nullopt,
                     std::optional<SpeakerTimePoint> updatedAt = std::nullopt, bool isPermanent = false);

    const std::string& id() const { return id_; }

    std::string name;
    std::vector<float> currentEmbedding;
    float duration = 0;
    SpeakerTimePoint createdAt;
    SpeakerTimePoint updatedAt;
    std::int64_t updateCount = 1;
    std::vector<RawEmbedding> rawEmbeddings;
    bool isPermanent = false;

    // Ignored at or below the energy floor; drops the first entry when the history is full.
    void addRawEmbedding(const RawEmbedding& entry);
    std::optional<RawEmbedding> removeRawEmbedding(const parlane::platform::Uuid& segmentId);
    // The unit-length mean of the entries as long as the first one.
    void recalculateMainEmbedding();
    // Adds the segment to the history, then blends the history's mean with the new print:
    // alpha weighs the existing voice print.
    void updateMainEmbedding(float duration, const std::vector<float>& embedding,
                             const parlane::platform::Uuid& segmentId, float alpha);
    // Absorbs other's history, time and count; other is not changed.
    void mergeWith(const Speaker& other, const std::optional<std::string>& keepName = std::nullopt);
    SendableSpeaker toSendable() const;

    // Keys in a fixed order; decoding stores every value as read and needs every key.
    nlohmann::ordered_json toJson() const;
    static std::shared_ptr<Speaker> fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const Speaker& a, const Speaker& b) { return a.id_ == b.id_; }

private:
    struct Decoded {};
    Speaker(Decoded, std::string id);

    std::string id_;
};

} // namespace murmurik

template <>
struct std::hash<murmurik::Speaker> {
    std::size_t operator()(const murmurik::Speaker& speaker) const noexcept
    {
        return std::hash<std::string>{}(speaker.id());
    }
};
