#include "polish/AppleIntelligenceAvailability.h"

#include "catalog/Engine.h"
#include "platform/foundation_models/SystemLanguageModel.h"

namespace parlane {

std::optional<std::string> appleIntelligenceUnavailableMessage()
{
    const auto model = platform::SystemLanguageModel::defaultModel();
    if (model && model->isAvailable())
        return std::nullopt;
    // Whatever reason the platform gives, there is nothing here to switch on or wait for: the engine does not run on
    // this system.
    return std::string(Engine::onDeviceModelAbsent) +
        " Switch the polish engine to a local model on the Models screen.";
}

} // namespace parlane
