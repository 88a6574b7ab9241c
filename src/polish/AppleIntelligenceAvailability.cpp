#include "polish/AppleIntelligenceAvailability.h"

#include "platform/foundation_models/SystemLanguageModel.h"

namespace parlane {

std::optional<std::string> appleIntelligenceUnavailableMessage()
{
    using Reason = platform::SystemLanguageModel::UnavailableReason;
    const auto model = platform::SystemLanguageModel::defaultModel();
    const std::optional<Reason> reason = model ? model->unavailableReason() : Reason::other;
    if (!reason)
        return std::nullopt;
    switch (*reason) {
    case Reason::deviceNotEligible:
        return "This Mac can't run Apple Intelligence. Switch the polish engine to a local model on the Models screen.";
    case Reason::appleIntelligenceNotEnabled:
        return "Apple Intelligence is turned off. Turn it on in System Settings, or switch the polish engine to a "
               "local model on the Models screen.";
    case Reason::modelNotReady: return "Apple Intelligence is still downloading its model. Try again shortly.";
    case Reason::other: break;
    }
    return "Apple Intelligence isn't available right now.";
}

} // namespace parlane
