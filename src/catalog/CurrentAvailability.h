#pragma once

#include "catalog/ModelRegistry.h"
#include "model/PolishEngineAvailability.h"

#include <string>

namespace parlane {

// A fresh snapshot of what can polish now: the manifest's polish models whose
// file is in the models folder and that can run here, and whether the system's
// on-device model is available. Reads the disk on every call.
PolishEngineAvailability currentPolishEngineAvailability(ModelRegistry& registry);

// The transcription engine a choice names, as this machine stands now.
struct TranscriptionEngineStatus {
    enum class Kind { runnable, noneChosen, unavailable };
    Kind kind = Kind::noneChosen;
    // The engine's name; empty when none is chosen.
    std::string displayName;
    // Why it cannot run here; empty unless unavailable.
    std::string reason;

    friend bool operator==(const TranscriptionEngineStatus&, const TranscriptionEngineStatus&) = default;
};

// The system transcriber, or the manifest model `modelID` (none chosen when empty). A model the manifest does not
// know counts as runnable: the transcription itself reports what is missing.
TranscriptionEngineStatus currentTranscriptionEngine(bool usesSystemTranscriber, const std::string& modelID,
                                                     ModelRegistry& registry);

} // namespace parlane
