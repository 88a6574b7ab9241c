#include "catalog/CurrentAvailability.h"

#include "platform/foundation_models/SystemLanguageModel.h"

namespace parlane {

PolishEngineAvailability currentPolishEngineAvailability(ModelRegistry& registry)
{
    PolishEngineAvailability availability;
    for (const auto& model : registry.models()) {
        if (model.type == "polish" && registry.isInstalled(model.id)) {
            availability.installedLocalModelIDs.insert(model.id);
        }
    }
    availability.appleIntelligence = platform::SystemLanguageModel::defaultModel()->isAvailable();
    return availability;
}

} // namespace parlane
