/*
 * Builds the engine choices the Style editor lists, with their ids, and gives each choice that
 * cannot serve now a note saying why and what polishes instead. The wording depends on
 * appEngineRuns: when it is true the app's engine takes over, and when it is false the note adds
 * noPolishModelDetail. options keeps only the registry's polish models, in registry order. missing
 * builds a choice for an engine the list does not hold.
 */
#include "catalog/StyleEngineOption.h"

#include "catalog/Engine.h"
#include "model/PolishOutcome.h"

namespace parlane {
namespace {

// Starts with a space so it can follow an unavailability reason directly.
constexpr const char* polishedByTheAppInstead = " This style is polished by the app's engine instead.";

// Until the model is there, the app's engine stands in, or where none runs nothing polishes the style.
std::string notDownloadedNote(bool appEngineRuns)
{
    return appEngineRuns
        ? "This model isn't downloaded. Until it is, this style is polished by the app's engine."
        : "This model isn't downloaded. Until it is, nothing polishes this style. " + std::string(noPolishModelDetail);
}

} // namespace

std::string StyleEngineOption::id() const
{
    if (!engine) {
        return "app-default";
    }
    // An empty local id gives just "local:". Any provider other than apple is written as local
    // here.
    return engine->provider == PolishProvider::apple ? "apple" : "local:" + engine->localModelID.value_or("");
}

std::vector<StyleEngineOption> StyleEngineOption::options(const PolishEngineAvailability& availability,
                                                          ModelRegistry& registry, bool appEngineRuns)
{
    // What happens instead of an engine that cannot run here.
    const std::string instead =
        appEngineRuns ? std::string(polishedByTheAppInstead) : " " + std::string(noPolishModelDetail);
    std::vector<StyleEngineOption> out;
    out.push_back({std::nullopt, "App default", std::nullopt});
    // Apple Intelligence is always listed; when it is unavailable it also gets runsHere false.
    if (availability.appleIntelligence)
        out.push_back({StyleEngine::apple, "Apple Intelligence", std::nullopt});
    else
        out.push_back(
            {StyleEngine::apple, "Apple Intelligence", std::string(Engine::onDeviceModelAbsent) + instead, false});
    for (const auto& model : registry.models()) {
        if (model.type != "polish") {
            continue;
        }
        StyleEngineOption option{StyleEngine{PolishProvider::local, model.id}, model.displayName, std::nullopt};
        // A model the runtime cannot run gets its reason followed by the instead text, and
        // runsHere false. Only models that can run are checked for installation, and one merely
        // not downloaded keeps runsHere true.
        if (const auto reason = Engine::runtimeUnavailableReason(model, registry.systemEngines().coreML)) {
            option.unavailableNote = *reason + instead;
            option.runsHere = false;
        } else if (!availability.installedLocalModelIDs.contains(model.id)) {
            option.unavailableNote = notDownloadedNote(appEngineRuns);
        }
        out.push_back(std::move(option));
    }
    return out;
}

StyleEngineOption StyleEngineOption::missing(const StyleEngine& engine, bool appEngineRuns)
{
    std::string label;
    if (engine.localModelID) {
        label = *engine.localModelID;
    } else {
        // Without a model id, the label falls back to the provider's name.
        label = engine.provider == PolishProvider::apple ? "Apple Intelligence" : "Local Model (GGUF)";
    }
    return {engine, std::move(label), notDownloadedNote(appEngineRuns)};
}

} // namespace parlane
