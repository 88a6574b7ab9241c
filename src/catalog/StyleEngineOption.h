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
    // Why the choice cannot serve now (the app's engine polishes instead).
    std::optional<std::string> unavailableNote;

    // "app-default", "apple", or "local:" followed by the model id.
    std::string id() const;

    // App default, Apple Intelligence, then every polish model of the manifest.
    static std::vector<StyleEngineOption> options(const PolishEngineAvailability& availability,
                                                  ModelRegistry& registry = ModelRegistry::shared());
    // A choice standing for an engine the list does not hold.
    static StyleEngineOption missing(const StyleEngine& engine);

    friend bool operator==(const StyleEngineOption&, const StyleEngineOption&) = default;
};

} // namespace parlane
