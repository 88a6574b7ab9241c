/*
 * Supplies the default on-device model, which always reports the device not eligible, and the base
 * session factory, which makes no session.
 */
#include "platform/foundation_models/SystemLanguageModel.h"

namespace parlane::platform {
namespace {

class NoSystemModel final : public SystemLanguageModel {
public:
    std::optional<UnavailableReason> unavailableReason() const override { return UnavailableReason::deviceNotEligible; }
};

} // namespace

std::shared_ptr<LanguageModelSession> SystemLanguageModel::makeSession(const std::string&,
                                                                       const std::vector<ExampleTurn>&)
{
    // A subclass may override this; the base makes no session, whatever the instructions or
    // examples.
    return nullptr;
}

std::shared_ptr<SystemLanguageModel> SystemLanguageModel::makeDefault()
{
    return std::make_shared<NoSystemModel>();
}

} // namespace parlane::platform
