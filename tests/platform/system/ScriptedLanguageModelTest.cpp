/*
 * Checks that the scripted model streams each script entry as a growing snapshot, throws on an
 * entry that carries an error, and holds on a marked entry until proceed() or cancel(). It also
 * records the session's arguments, the prewarm prefixes, the prompts and the cancels so the test
 * can check them.
 */
#include "support/platform/foundation_models/ScriptedLanguageModel.h"

#include <gtest/gtest.h>

#include <thread>

using namespace parlane::platform;

TEST(SystemLanguageModelSessions, ThisSystemMakesNone)
{
    // On this platform the default model is unavailable, so it makes no session.
    EXPECT_EQ(SystemLanguageModel::makeDefault()->makeSession("x", {}), nullptr);
}

TEST(SystemLanguageModelSessions, AScriptedModelAnswersInGrowingSnapshots)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    // Each entry's text is the whole answer so far, and the error on the last entry makes next()
    // throw.
    model->setScript({{"He", std::nullopt, false}, {"Hello", std::nullopt, false}, {"", "guardrail", false}});
    const auto session = model->makeSession("Be brief.", {{"a", "A"}});
    ASSERT_TRUE(session);
    session->prewarm("<transcript>\n");
    EXPECT_EQ(model->sessionsBuilt(), 1);
    EXPECT_EQ(model->lastInstructions(), "Be brief.");
    EXPECT_EQ(model->lastExamples(), (std::vector<ExampleTurn>{{"a", "A"}}));
    EXPECT_EQ(model->prewarmPrefixes(), std::vector<std::string>{"<transcript>\n"});

    const auto answer = session->streamResponse("<transcript>\nhi\n</transcript>");
    EXPECT_EQ(answer->next(), "He");
    EXPECT_EQ(answer->next(), "Hello");
    EXPECT_THROW(answer->next(), LanguageModelError);
    EXPECT_EQ(model->prompts(), std::vector<std::string>{"<transcript>\nhi\n</transcript>"});

    model->reason = SystemLanguageModel::UnavailableReason::modelNotReady;
    EXPECT_EQ(model->makeSession("x", {}), nullptr) << "an unavailable model makes no session";
}

TEST(SystemLanguageModelSessions, AHeldAnswerEndsWhenCancelled)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    // Only the middle entry holds its reader until proceed() or cancel().
    model->setScript({{"a", std::nullopt, false}, {"ab", std::nullopt, true}, {"abc", std::nullopt, false}});
    const auto answer = model->makeSession("", {})->streamResponse("p");
    EXPECT_EQ(answer->next(), "a");
    std::optional<std::string> seen = "unset";
    std::thread reader([&] { seen = answer->next(); });
    ASSERT_TRUE(model->waitUntilHeld());
    answer->cancel();
    reader.join();
    // Cancelling frees the held reader with nullopt and ends the answer for good.
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_EQ(answer->next(), std::nullopt);
    EXPECT_EQ(model->cancels(), 1);

    // A new stream replays the script from the start, so its second read blocks on "ab" until
    // proceed().
    const auto second = model->makeSession("", {})->streamResponse("p");
    second->next();
    std::thread proceeder([&] {
        model->waitUntilHeld();
        model->proceed();
    });
    EXPECT_EQ(second->next(), "ab");
    proceeder.join();
    EXPECT_EQ(second->next(), "abc");
    EXPECT_EQ(second->next(), std::nullopt);
}
