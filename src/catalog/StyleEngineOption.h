#pragma once

#include "catalog/ModelRegistry.h"
#include "model/PolishEngineAvailability.h"
#include "model/StyleEngine.h"

#include <optional>
#include <string>
#include <vector>

namespace parlane {

// One engine choice of the Style editor.
struct StyleEngineOption {
    // Absent: the app's engine.
    std::optional<StyleEngine> engine;
    std::string label;
    // Why the choice cannot serve now, and what polishes instead.
    std::optional<std::string> unavailableNote;
    // False for an engine this system cannot run at all, as opposed to one not downloaded yet.
    bool runsHere = true;

    // "app-default", "apple", or "local:" followed by the model id.
    std::string id() const;

    // App default, Apple Intelligence, then every polish model of the manifest. The note of an engine that cannot
    // run here, or not yet, says the app's engine polishes instead when `appEngineRuns`, else how to get polishing
    // at all.
    static std::vector<StyleEngineOption> options(const PolishEngineAvailability& availability, ModelRegistry& registry,
                                                  bool appEngineRuns = true);
    // A choice standing for an engine the list does not hold; its note, as a model's that is not downloaded, names
    // what polishes meanwhile.
    static StyleEngineOption missing(const StyleEngine& engine, bool appEngineRuns = true);

    friend bool operator==(const StyleEngineOption&, const StyleEngineOption&) = default;
};

} // namespace parlane

template <>
struct std::hash<parlane::StyleEngineOption> {
    std::size_t operator()(const parlane::StyleEngineOption& option) const noexcept
    {
        std::size_t seed = option.engine ? std::hash<parlane::StyleEngine>{}(*option.engine) : 0;
        auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::string>{}(option.label));
        mix(option.unavailableNote ? std::hash<std::string>{}(*option.unavailableNote) + 1 : 0);
        mix(option.runsHere ? 1 : 0);
        return seed;
    }
};
