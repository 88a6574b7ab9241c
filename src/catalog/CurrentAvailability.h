#pragma once

#include "catalog/ModelRegistry.h"
#include "model/PolishEngineAvailability.h"

#include <functional>
#include <string>

namespace parlane {

class UserPreferences;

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

// The engine the preferences choose, looked up as `lookup` (or currentTranscriptionEngine) answers; none chosen
// without preferences or without a model.
using TranscriptionEngineLookup =
    std::function<TranscriptionEngineStatus(bool usesSystemTranscriber, const std::string& modelID)>;
TranscriptionEngineStatus chosenTranscriptionEngine(const UserPreferences* preferences,
                                                    const TranscriptionEngineLookup& lookup);
TranscriptionEngineStatus chosenTranscriptionEngine(const UserPreferences* preferences, ModelRegistry& registry);

// Whether any transcription engine of the catalogue can run on this machine (none on Linux today: the Core ML
// models and the system transcriber all carry their unavailable reason).
bool anyTranscriptionEngineRuns(ModelRegistry& registry);

// Whether a take can be started at all as things stand: the chosen engine runs, or some engine would if chosen.
// False only when no engine runs here, and then the places that would invite a take say so instead.
bool dictationCanStart(const TranscriptionEngineStatus& chosen, ModelRegistry& registry);
// The same for the engine the preferences choose.
bool dictationCanStart(const UserPreferences* preferences, ModelRegistry& registry);

// What those places say then.
inline constexpr const char* kNoSpeechEngineHere =
    "No speech engine runs on this computer, so dictation can't start; polishing, Styles, the dictionary and "
    "history still work.";

} // namespace parlane
