#pragma once
// A change of speech activity found by streaming voice activity.
#include <cstdint>
#include <optional>

namespace murmurik {

struct VadStreamEvent {
    enum class Kind { speechStart, speechEnd };

    Kind kind = Kind::speechStart;
    std::int64_t sampleIndex = 0;
    // Seconds; present only when the caller asked for them.
    std::optional<double> time;

    bool isStart() const { return kind == Kind::speechStart; }
    bool isEnd() const { return kind == Kind::speechEnd; }

    bool operator==(const VadStreamEvent&) const = default;
};

} // namespace murmurik
