#pragma once
// The outcome of a whole-recording diarization pass.
#include "speech/diarization/online/PipelineTimings.h"
#include "speech/diarization/online/TimedSpeakerSegment.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmurik {

struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    // Speaker id → current embedding; the online manager fills it in debug mode only.
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
    std::optional<PipelineTimings> timings;
};

} // namespace murmurik
