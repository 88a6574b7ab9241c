#include "platform/foundation_models/SystemLanguageModel.h"

#include "platform/base/Replaceable.h"

namespace parlane::platform {
namespace {

class NoSystemModel final : public SystemLanguageModel {
public:
    std::optional<UnavailableReason> unavailableReason() const override { return UnavailableReason::deviceNotEligible; }
};

Replaceable<SystemLanguageModel>& shared()
{
    static Replaceable<SystemLanguageModel> instance([] { return std::make_shared<NoSystemModel>(); });
    return instance;
}

} // namespace

std::shared_ptr<LanguageModelSession> SystemLanguageModel::makeSession(const std::string&,
                                                                       const std::vector<ExampleTurn>&)
{
    return nullptr;
}

std::shared_ptr<SystemLanguageModel> SystemLanguageModel::defaultModel()
{
    return shared().get();
}

void SystemLanguageModel::setDefaultForTesting(std::shared_ptr<SystemLanguageModel> model)
{
    shared().replace(std::move(model));
}

} // namespace parlane::platform
