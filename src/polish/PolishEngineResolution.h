#pragma once

#include "model/PolishEngineAvailability.h"
#include "model/ResolvedPolishEngine.h"
#include "model/Style.h"

#include <optional>

namespace parlane {

class ModelRegistry;
class UserPreferences;

// The engine that serves `style` now: the Style's own engine when it can run,
// else the app's engine (from the preferences record; without one, local with
// no model). The app's engine is never tested for availability.
ResolvedPolishEngine resolvePolishEngine(const Style& style, const UserPreferences* preferences,
                                         const PolishEngineAvailability& availability);
// The same, reading the current availability from `registry` when the Style asks for an engine of its own.
ResolvedPolishEngine resolvePolishEngine(const Style& style, const UserPreferences* preferences,
                                         ModelRegistry& registry);
// Whether an engine can run now: the system's model is available, or the local model is installed.
bool polishEngineRuns(PolishProvider provider, const std::optional<std::string>& localModelID,
                      const PolishEngineAvailability& availability);

} // namespace parlane
