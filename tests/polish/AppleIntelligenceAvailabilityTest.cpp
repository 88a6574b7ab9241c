/*
 * Checks the message given when the on-device language model cannot be used: one fixed sentence
 * for every reason the model reports, and none when it reports no reason. The scripted model's
 * reason is changed between calls, so the message has to be worked out from the model at each call
 * rather than kept.
 */
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "polish/AppleIntelligenceAvailability.h"

#include <gtest/gtest.h>

using parlane::appleIntelligenceUnavailableMessage;
using parlane::platform::ScriptedLanguageModel;
using parlane::platform::SystemLanguageModel;
using Reason = SystemLanguageModel::UnavailableReason;

TEST(AppleIntelligenceAvailability, EveryReasonSaysTheEngineDoesNotRunHereReadAfreshEachTime)
{
    const std::string absent = "Apple Intelligence doesn't run here: this system has no on-device language model. "
                               "Switch the polish engine to a local model on the Models screen.";
    // This platform's default model reports a reason, so it gets the sentence.
    EXPECT_EQ(appleIntelligenceUnavailableMessage(*SystemLanguageModel::makeDefault()), absent)
        << "this system's own model";

    // Nothing here can be switched on or waited for, whatever the reason given.
    ScriptedLanguageModel model;
    // A scripted model starts with no reason set and so gets no message.
    EXPECT_EQ(appleIntelligenceUnavailableMessage(model), std::nullopt);
    for (const Reason reason :
         {Reason::deviceNotEligible, Reason::appleIntelligenceNotEnabled, Reason::modelNotReady, Reason::other}) {
        model.reason = reason;
        EXPECT_EQ(appleIntelligenceUnavailableMessage(model), absent);
    }
    // Clearing the reason takes the message away again, so nothing from the earlier answers is
    // kept.
    model.reason = std::nullopt;
    EXPECT_EQ(appleIntelligenceUnavailableMessage(model), std::nullopt);
}
