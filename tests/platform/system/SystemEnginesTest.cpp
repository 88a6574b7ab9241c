#include "platform/foundation_models/SystemLanguageModel.h"
#include "platform/speech/SpeechTranscriber.h"

#include <gtest/gtest.h>

using namespace parlane::platform;

namespace {

struct ReadyModel final : SystemLanguageModel {
    std::optional<UnavailableReason> unavailableReason() const override { return std::nullopt; }
};

struct ReadyTranscriber final : SpeechTranscriber {
    bool isAvailable() const override { return true; }
};

} // namespace

TEST(SystemEngines, UnavailableOnLinuxUnlessReplaced)
{
    EXPECT_FALSE(SystemLanguageModel::defaultModel()->isAvailable());
    EXPECT_EQ(SystemLanguageModel::defaultModel()->unavailableReason(),
              SystemLanguageModel::UnavailableReason::deviceNotEligible);
    EXPECT_FALSE(SpeechTranscriber::system()->isAvailable());

    SystemLanguageModel::setDefaultForTesting(std::make_shared<ReadyModel>());
    SpeechTranscriber::setSystemForTesting(std::make_shared<ReadyTranscriber>());
    EXPECT_TRUE(SystemLanguageModel::defaultModel()->isAvailable());
    EXPECT_TRUE(SpeechTranscriber::system()->isAvailable());

    SystemLanguageModel::setDefaultForTesting(nullptr);
    SpeechTranscriber::setSystemForTesting(nullptr);
    EXPECT_FALSE(SystemLanguageModel::defaultModel()->isAvailable());
    EXPECT_FALSE(SpeechTranscriber::system()->isAvailable());
}
