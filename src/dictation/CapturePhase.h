#pragma once
// The phase of a take as the rest of the application sees it. Raw values are the case names
// (fromRaw<CapturePhase> matches them exactly; any other text gives no phase).

#include "model/RawEnum.h"

namespace parlane {

enum class CapturePhase { idle, recording, paused, transcribing, polishing };

template <>
struct RawEnumTraits<CapturePhase> {
    static constexpr std::array<std::string_view, 5> raw{"idle", "recording", "paused", "transcribing", "polishing"};
};

// True while the microphone is taken: recording or paused.
constexpr bool isCapturing(CapturePhase phase)
{
    return phase == CapturePhase::recording || phase == CapturePhase::paused;
}

} // namespace parlane
