/*
 * Reports what can run right now without caching anything. It gives a snapshot of the runnable
 * polish engines, the status of the transcription engine the preferences choose, and whether
 * dictation can start at all. chosenTranscriptionEngine reads the preferences and hands them to a
 * lookup, by default currentTranscriptionEngine against the registry. dictationCanStart accepts
 * the chosen engine, or else scans the whole Engine catalogue for any transcription engine that
 * runs.
 */
#include "catalog/CurrentAvailability.h"

#include "catalog/Engine.h"
#include "model/UserPreferences.h"
#include "platform/foundation_models/SystemLanguageModel.h"
#include "platform/speech/SpeechTranscriber.h"

#include <algorithm>

namespace parlane {

PolishEngineAvailability currentPolishEngineAvailability(ModelRegistry& registry)
{
    PolishEngineAvailability availability;
    for (const auto& model : registry.models()) {
        // A polish model counts only if it has no runtime unavailable reason and its file is
        // installed; installation is checked last.
        if (model.type == "polish" && !Engine::runtimeUnavailableReason(model) && registry.isInstalled(model.id)) {
            availability.installedLocalModelIDs.insert(model.id);
        }
    }
    availability.appleIntelligence = platform::SystemLanguageModel::defaultModel()->isAvailable();
    return availability;
}

TranscriptionEngineStatus currentTranscriptionEngine(bool usesSystemTranscriber, const std::string& modelID,
                                                     ModelRegistry& registry)
{
    using Kind = TranscriptionEngineStatus::Kind;
    if (usesSystemTranscriber) {
        const auto system = platform::SpeechTranscriber::system();
        // A missing system transcriber counts as unavailable. builtIn returns an engine for every
        // role except normalization, so the dereference always has a value here.
        const auto engine = *Engine::builtIn(EngineRole::transcription, system && system->isAvailable());
        if (engine.unavailableReason)
            return {Kind::unavailable, engine.displayName, *engine.unavailableReason};
        return {Kind::runnable, engine.displayName, {}};
    }
    // An empty id gives the default status: noneChosen, with an empty name and reason.
    if (modelID.empty())
        return {};
    const auto model = registry.model(modelID);
    // A model the manifest doesn't know is reported as runnable, using its raw id as the name.
    if (!model)
        return {Kind::runnable, modelID, {}};
    if (auto reason = Engine::runtimeUnavailableReason(*model))
        return {Kind::unavailable, model->displayName, std::move(*reason)};
    return {Kind::runnable, model->displayName, {}};
}

TranscriptionEngineStatus chosenTranscriptionEngine(const UserPreferences* preferences,
                                                    const TranscriptionEngineLookup& lookup)
{
    if (!preferences)
        return {};
    const bool system = preferences->sttProviderChoice() == STTProvider::apple;
    const std::string& id = preferences->selectedSTTModelID();
    // The system choice goes ahead even with an empty id, because it doesn't use the id.
    if (!system && id.empty())
        return {};
    return lookup(system, id);
}

TranscriptionEngineStatus chosenTranscriptionEngine(const UserPreferences* preferences, ModelRegistry& registry)
{
    return chosenTranscriptionEngine(preferences, [&registry](bool system, const std::string& id) {
        return currentTranscriptionEngine(system, id, registry);
    });
}

bool anyTranscriptionEngineRuns(ModelRegistry& registry)
{
    // The memory size of 0 only turns the speed labels into dashes; this check reads just the role
    // and the unavailable reason.
    return std::ranges::any_of(Engine::catalog(registry.models(), 0), [](const Engine& engine) {
        return engine.role == EngineRole::transcription && !engine.unavailableReason;
    });
}

bool dictationCanStart(const TranscriptionEngineStatus& chosen, ModelRegistry& registry)
{
    return chosen.kind == TranscriptionEngineStatus::Kind::runnable || anyTranscriptionEngineRuns(registry);
}

bool dictationCanStart(const UserPreferences* preferences, ModelRegistry& registry)
{
    return dictationCanStart(chosenTranscriptionEngine(preferences, registry), registry);
}

} // namespace parlane
