#pragma once

#include "catalog/ModelRegistry.h"
#include "model/PolishEngineAvailability.h"

namespace parlane {

// A fresh snapshot of what can polish now: the manifest's polish models whose
// file is in the models folder, and whether the system's on-device model is
// available. Reads the disk on every call.
PolishEngineAvailability currentPolishEngineAvailability(ModelRegistry& registry = ModelRegistry::shared());

} // namespace parlane
