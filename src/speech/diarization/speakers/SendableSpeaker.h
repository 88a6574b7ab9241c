#pragma once
// A plain value snapshot of a speaker with a numeric id, safe to hand to any thread.
#include "speech/diarization/speakers/RawEmbedding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurik {

class Speaker;

struct SendableSpeaker {
    std::int64_t id = 0;
    std::string name;
    float duration = 0;
    std::vector<float> mainEmbedding;
    SpeakerTimePoint createdAt;
    SpeakerTimePoint updatedAt;

    SendableSpeaker() = default;
    SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                    SpeakerTimePoint createdAt, SpeakerTimePoint updatedAt);
    // The numeric id is the speaker's id when it is a decimal integer, else a non-negative hash of it.
    explicit SendableSpeaker(const Speaker& speaker);

    // The name, or "Speaker #<id>" when the name is empty.
    std::string label() const;

    friend bool operator==(const SendableSpeaker& a, const SendableSpeaker& b)
    {
        return a.id == b.id && a.name == b.name;
    }
};

// A speaker id read as a whole decimal integer: an optional "+" or "-", then digits, within int64.
std::optional<std::int64_t> numericSpeakerId(std::string_view text);
// |hash| with the sign bit cleared for INT64_MIN, whose absolute value does not exist.
std::int64_t nonNegativeHash(std::int64_t hash);

} // namespace murmurik

template <>
struct std::hash<murmurik::SendableSpeaker> {
    std::size_t operator()(const murmurik::SendableSpeaker& speaker) const noexcept
    {
        return std::hash<std::int64_t>{}(speaker.id);
    }
};
