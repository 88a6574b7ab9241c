#include "platform/foundation_models/ScriptedLanguageModel.h"
#include "polish/AppleIntelligenceAvailability.h"

#include <gtest/gtest.h>

using parlane::appleIntelligenceUnavailableMessage;
using parlane::platform::ScriptedLanguageModel;
using parlane::platform::SystemLanguageModel;
using Reason = SystemLanguageModel::UnavailableReason;

TEST(AppleIntelligenceAvailability, OneSentencePerReasonReadAfreshEachTime)
{
    EXPECT_EQ(appleIntelligenceUnavailableMessage(),
              "This Mac can't run Apple Intelligence. Switch the polish engine to a local model on the Models screen.")
        << "this system's own model";

    auto model = std::make_shared<ScriptedLanguageModel>();
    SystemLanguageModel::setDefaultForTesting(model);
    EXPECT_EQ(appleIntelligenceUnavailableMessage(), std::nullopt);
    const std::pair<Reason, const char*> cases[] = {
        {Reason::deviceNotEligible,
         "This Mac can't run Apple Intelligence. Switch the polish engine to a local model on the Models screen."},
        {Reason::appleIntelligenceNotEnabled,
         "Apple Intelligence is turned off. Turn it on in System Settings, or "
         "switch the polish engine to a local model on the Models screen."},
        {Reason::modelNotReady, "Apple Intelligence is still downloading its model. Try again shortly."},
        {Reason::other, "Apple Intelligence isn't available right now."},
    };
    for (const auto& [reason, text] : cases) {
        model->reason = reason;
        EXPECT_EQ(appleIntelligenceUnavailableMessage(), text);
    }
    SystemLanguageModel::setDefaultForTesting(nullptr);
}
