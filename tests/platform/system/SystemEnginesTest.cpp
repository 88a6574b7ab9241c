/*
 * Checks that on Linux no system engine is available, and that each factory call builds a new
 * instance instead of returning a shared one.
 */
#include "platform/coreml/CoreMLRuntime.h"
#include "platform/foundation_models/SystemLanguageModel.h"
#include "platform/speech/SpeechTranscriber.h"

#include <gtest/gtest.h>

using namespace parlane::platform;

TEST(SystemEngines, OnLinuxNoneRunsAndEachIsMadeWhereItIsAskedFor)
{
    const auto model = SystemLanguageModel::makeDefault();
    EXPECT_FALSE(model->isAvailable());
    EXPECT_EQ(model->unavailableReason(), SystemLanguageModel::UnavailableReason::deviceNotEligible);
    const auto transcriber = SpeechTranscriber::makeSystem();
    EXPECT_FALSE(transcriber->isAvailable());
    // An unavailable transcriber makes no per-locale transcriber.
    EXPECT_EQ(transcriber->makeTranscriber(Locale::fromIdentifier("en_US")), nullptr);
    EXPECT_FALSE(CoreMLRuntime().isAvailable());
    // Passing true to CoreMLRuntime makes it report itself available.
    EXPECT_TRUE(CoreMLRuntime(true).isAvailable()) << "a test's stand-in for a platform that has one";

    // No process-wide instance: each is a new one, which its maker hands down.
    EXPECT_NE(SystemLanguageModel::makeDefault(), model);
    EXPECT_NE(SpeechTranscriber::makeSystem(), transcriber);
}
