/*
 * Builds the numeric-id snapshot of a Speaker: a decimal id is parsed, and any other id is hashed
 * to a non-negative int64.
 */
#include "speech/diarization/speakers/SendableSpeaker.h"

#include "speech/diarization/speakers/Speaker.h"

#include <charconv>
#include <limits>

namespace murmurik {

std::optional<std::int64_t> numericSpeakerId(std::string_view text)
{
    // from_chars reads an optional "-" itself but no "+".
    if (!text.empty() && text.front() == '+') {
        // A digit must follow the "+", so "+-5" and a lone "+" fail here instead of reaching
        // from_chars.
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Partial or out-of-range parses fail: "12a" and a 20-digit number give nullopt, while "+42"
    // gives 42.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::int64_t nonNegativeHash(std::int64_t hash)
{
    // Negating INT64_MIN would overflow, so its sign bit is cleared instead, which gives 0.
    if (hash == std::numeric_limits<std::int64_t>::min())
        return hash & std::numeric_limits<std::int64_t>::max();
    return hash < 0 ? -hash : hash;
}

SendableSpeaker::SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                                 SpeakerTimePoint createdAt, SpeakerTimePoint updatedAt)
    : id(id), name(std::move(name)), duration(duration), mainEmbedding(std::move(mainEmbedding)), createdAt(createdAt),
      updatedAt(updatedAt)
{
}

SendableSpeaker::SendableSpeaker(const Speaker& speaker)
    : name(speaker.name), duration(speaker.duration), mainEmbedding(speaker.currentEmbedding),
      createdAt(speaker.createdAt), updatedAt(speaker.updatedAt)
{
    // The size_t from std::hash can turn negative as int64, hence the folding through
    // nonNegativeHash.
    if (auto numeric = numericSpeakerId(speaker.id()))
        id = *numeric;
    else
        id = nonNegativeHash(std::int64_t(std::hash<std::string>{}(speaker.id())));
}

std::string SendableSpeaker::label() const
{
    return name.empty() ? "Speaker #" + std::to_string(id) : name;
}

} // namespace murmurik
