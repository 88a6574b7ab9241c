#pragma once
// What streaming voice activity carries from one chunk to the next; the caller holds it.
#include "speech/diarization/vad/VadState.h"

#include <cstdint>
#include <optional>

namespace murmurik {

struct VadStreamState {
    VadState modelState = VadState::initial();
    // Speech is under way.
    bool triggered = false;
    // Where a pending silence was first seen while speech is under way.
    std::optional<std::int64_t> tempEndSample;
    // The lengths of the chunks the caller passed, summed.
    std::int64_t processedSamples = 0;

    bool operator==(const VadStreamState&) const = default;
};

} // namespace murmurik
