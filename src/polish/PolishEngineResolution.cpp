/*
 * Picks the engine that polishes for a Style. The app's engine from the preferences is the
 * default, and the Style's own engine replaces it only when that engine can run. Both public
 * overloads share one template and differ only in where availability comes from: a given snapshot,
 * or a fresh read from the model registry. The lambda delays that read until a Style has named an
 * engine that could plausibly run.
 */
#include "polish/PolishEngineResolution.h"

#include "catalog/CurrentAvailability.h"
#include "model/UserPreferences.h"

namespace parlane {

namespace {

// The app's engine is filled in first, so every early return, fallbacks included, already carries
// it. availability() runs at most once, and not at all when the Style has no engine or names a
// local engine without a model.
template <typename Availability>
ResolvedPolishEngine resolve(const Style& style, const UserPreferences* preferences, Availability&& availability)
{
    ResolvedPolishEngine resolved;
    resolved.requested = style.engine;
    if (preferences) {
        resolved.provider = preferences->polishProviderChoice();
        resolved.localModelID = preferences->selectedPolishModelID();
    }
    if (!style.engine) {
        return resolved;
    }

    const auto& asked = *style.engine;
    // A local engine without a model cannot serve; no need to read the disk for that.
    if (asked.provider == PolishProvider::local && !asked.localModelID) {
        resolved.didFallBackToDefault = true;
        return resolved;
    }
    if (!polishEngineRuns(asked.provider, asked.localModelID, availability())) {
        resolved.didFallBackToDefault = true;
        return resolved;
    }
    resolved.provider = asked.provider;
    resolved.localModelID = asked.localModelID;
    return resolved;
}

} // namespace

bool polishEngineRuns(PolishProvider provider, const std::optional<std::string>& localModelID,
                      const PolishEngineAvailability& availability)
{
    if (provider == PolishProvider::apple)
        return availability.appleIntelligence;
    return localModelID && availability.installedLocalModelIDs.contains(*localModelID);
}

ResolvedPolishEngine resolvePolishEngine(const Style& style, const UserPreferences* preferences,
                                         const PolishEngineAvailability& availability)
{
    return resolve(style, preferences, [&availability] { return availability; });
}

ResolvedPolishEngine resolvePolishEngine(const Style& style, const UserPreferences* preferences,
                                         ModelRegistry& registry)
{
    return resolve(style, preferences, [&registry] { return currentPolishEngineAvailability(registry); });
}

} // namespace parlane
