#pragma once

#include "model/PolishProvider.h"
#include "model/StyleEngine.h"

#include <optional>
#include <string>

namespace parlane {

// The engine that actually serves a Style at the moment of a polish.
struct ResolvedPolishEngine {
    PolishProvider provider = PolishProvider::local;
    std::optional<std::string> localModelID;
    // The Style's own engine, unchanged; absent when it asked for the app's engine.
    std::optional<StyleEngine> requested;
    // The Style asked for an engine that cannot serve now, so the app's engine serves.
    bool didFallBackToDefault = false;

    friend bool operator==(const ResolvedPolishEngine&, const ResolvedPolishEngine&) = default;
};

} // namespace parlane
