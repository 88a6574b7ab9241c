// The on-device polish service on the scripted model and the manual clock (and once on Linux's own model, which
// is unavailable): snapshot relay, limits, errors, the warm session and its idle release, runs replacing runs.
#include "polish/ApplePolishService.h"

#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "platform/log/LogCapture.h"
#include "polish/AppleIntelligenceAvailability.h"
#include "support/Started.h"
#include "support/polish/OwnPolishSwitches.h"
#include "support/polish/ScriptedPolishModel.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

using platform::ScriptedLanguageModel;
using platform::SystemLanguageModel;
using testing::collectEvents;
using testing::Started;
using testing::waitUntil;
using testing::tokenText;
using Step = ScriptedLanguageModel::Step;

// Default transcript for run(); the warm-session test sets it against the Portuguese one below.
const std::string kEnglish = "so um we could meet on thursday afternoon";
// A transcript in another language, used to show that a session warmed for English is not reused.
const std::string kPortuguese =
    "olá bom dia eu queria marcar uma reunião para amanhã de manhã com a equipe toda do projeto novo";

class ApplePolishServiceTest : public ::testing::Test {
protected:
    // The service is destroyed first and the main queue drained after, so work it posted runs
    // before the rest of the fixture goes.
    void TearDown() override
    {
        service.reset();
        platform::drainMainQueue();
    }
    std::vector<PolishStreamEvent> run(std::vector<Step> script, const std::string& transcript = kEnglish)
    {
        // The script is set before the run starts, so the model answers with these steps.
        model->setScript(std::move(script));
        return collectEvents(service->startPolish(transcript, Style::magic()));
    }
    static std::vector<Step> snapshots(const std::vector<std::string>& texts)
    {
        // Each step carries the snapshot text, no error and a false final flag; the tests that
        // hold the model set that flag to true.
        std::vector<Step> steps;
        for (const auto& text : texts)
            steps.push_back({text, std::nullopt, false});
        return steps;
    }

    // Shared with the service, so the tests can change its script and reason and read its counters
    // while the service uses it.
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
    platform::ManualClock clock;
    PolishEngineRouter router;
    platform::LogCapture log;
    testing::OwnPolishSwitches polishSwitches{true};
    PolishTimingLog& timingLog = polishSwitches.timingLog;
    // Declared last, so the model, clock, router and switches it is built from exist before it and
    // outlive it.
    std::unique_ptr<ApplePolishService> service =
        std::make_unique<ApplePolishService>(model, clock, router, timingLog, polishSwitches.languages);
};

TEST_F(ApplePolishServiceTest, UnavailableModelGivesItsSentenceAndNothingElse)
{
    // makeDefault gives this system's own model, which cannot be used here, so the run ends with a
    // single failure.
    ApplePolishService onLinux(SystemLanguageModel::makeDefault(), clock, router, timingLog, polishSwitches.languages);
    const auto events = collectEvents(onLinux.startPolish(kEnglish, Style::magic()));
    ASSERT_EQ(events.size(), 1u);
    const auto* failed = events[0].asFailed();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.kind(), PolishEngineError::Kind::unavailable);
    const std::string absent = "Apple Intelligence doesn't run here: this system has no on-device language model. "
                               "Switch the polish engine to a local model on the Models screen.";
    EXPECT_EQ(failed->error.errorDescription(), absent);
    // A run that never reached the model records no timing.
    EXPECT_FALSE(timingLog.latest()) << "no timing line";

    using Reason = SystemLanguageModel::UnavailableReason;
    const std::vector<std::pair<std::optional<Reason>, std::optional<std::string>>> cases{
        {std::nullopt, std::nullopt},
        {Reason::deviceNotEligible, absent},
        {Reason::appleIntelligenceNotEnabled, absent},
        {Reason::modelNotReady, absent},
        {Reason::other, absent},
    };
    // Only the scripted model's reason changes between calls, and the message follows it each
    // time.
    for (const auto& [reason, message] : cases) {
        model->reason = reason; // read afresh at every call
        EXPECT_EQ(appleIntelligenceUnavailableMessage(service->model()), message);
    }
}

TEST_F(ApplePolishServiceTest, SnapshotsSendOnlyTheirNewText)
{
    // Nothing goes out for "He" and "Hel"; "Hello\nworld" goes out whole, "Hello", shorter than
    // what was sent, adds nothing, and "Hellx there!" gives only its "!".
    const auto events = run(snapshots({"He", "Hel", "Hello\nworld", "Hello", "Hello there", "Hellx there!"}));
    EXPECT_EQ(events,
              (std::vector{PolishStreamEvent::token("Hello\nworld"), PolishStreamEvent::token(" there"),
                           PolishStreamEvent::token("!")}));
    // Exactly one prompt was sent: the transcript wrapped in transcript tags.
    EXPECT_EQ(model->prompts(), std::vector<std::string>{"<transcript>\n" + kEnglish + "\n</transcript>"});
    const auto timing = timingLog.latest();
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->engine, PolishTiming::Engine::apple);
    // No prewarm happened, so the run counts as cold.
    EXPECT_EQ(timing->loadState, PolishTiming::LoadState::cold);
    EXPECT_EQ(timing->outputTokens, 4); // ⌈12 / 3⌉
    EXPECT_TRUE(timing->outputTokensAreEstimated);
    EXPECT_EQ(timing->ending, PolishTiming::Ending::finished());

    // Lengths are characters: a delta never starts inside one.
    EXPECT_EQ(tokenText(run(snapshots({"Caf", "Cafe\u0301 ok\n", "Cafe\u0301 ok\n\u00E9t\u00E9"}))),
              "Cafe\u0301 ok\n\u00E9t\u00E9");
    // A short answer with no line break comes with the end; a preamble line goes.
    EXPECT_EQ(run(snapshots({"Hi", "Hi there."})), std::vector{PolishStreamEvent::token("Hi there.")});
    EXPECT_EQ(tokenText(run(snapshots({"Here is the cleaned text:\nDone."}))), "Done.");
}

TEST_F(ApplePolishServiceTest, CapAndBudgetStopTheRunAndDropTheHeldHead)
{
    // 2 + 1147 = 1149 characters pass whole; at 1150 the run stops as capped with no text sent,
    // not even the held "Hi".
    EXPECT_EQ(tokenText(run(snapshots({"Hi", "Hi" + std::string(1147, 'a')}))), "Hi" + std::string(1147, 'a'));
    EXPECT_EQ(run(snapshots({"Hi", "Hi" + std::string(1148, 'a')})),
              std::vector{PolishStreamEvent::stopped(PolishStopReason::capped)});
    EXPECT_EQ(timingLog.latest()->ending, PolishTiming::Ending::stopped(PolishStopReason::capped));

    // The second snapshot holds the model after "Hi" has come in, so the clock can move while it
    // waits.
    model->setScript({{"Hi", std::nullopt, false}, {"Hi there", std::nullopt, true}});
    auto stream = service->startPolish(kEnglish, Style::magic());
    ASSERT_TRUE(waitUntil([&] { return model->isHeld(); }, "the model to be held"));
    // With 30 seconds passed before the next snapshot, the run ends as timed out instead of
    // sending "Hi there".
    clock.advance(30.0);
    model->proceed();
    EXPECT_EQ(collectEvents(stream), std::vector{PolishStreamEvent::stopped(PolishStopReason::timedOut)});

    // Held from the first snapshot, this run is ended by the clock alone: still open at 89
    // seconds, timed out at 90.
    model->setScript({{"Hi", std::nullopt, true}});
    stream = service->startPolish(kEnglish, Style::magic());
    ASSERT_TRUE(waitUntil([&] { return model->isHeld(); }, "the model to be held"));
    clock.advance(89.0);
    EXPECT_FALSE(stream.isEnded());
    clock.advance(1.0);
    EXPECT_EQ(collectEvents(stream), std::vector{PolishStreamEvent::stopped(PolishStopReason::timedOut)});
    EXPECT_GE(model->cancels(), 1) << "the answer was stopped too";
}

TEST_F(ApplePolishServiceTest, ErrorsBecomeIncompleteOrFailedWithTheirLine)
{
    // An error after text was sent ends the run as incomplete; an error before any text fails it
    // with the model's line.
    EXPECT_EQ(run({{"First line\nand more", std::nullopt, false}, {"", "context window exceeded", false}}).back(),
              PolishStreamEvent::incomplete());
    EXPECT_EQ(run({{"", "guardrail violation", false}}),
              std::vector{PolishStreamEvent::failed(PolishEngineError::inferenceFailed("guardrail violation"))});
    // Both error lines are logged, each with the service name in front.
    EXPECT_EQ(log.standardOutputLines(),
              (std::vector<std::string>{"[ApplePolishService] ERROR: context window exceeded",
                                        "[ApplePolishService] ERROR: guardrail violation"}));
    EXPECT_EQ(timingLog.latest()->ending, PolishTiming::Ending::failed());
    // A verbatim style produces no events at all.
    EXPECT_TRUE(collectEvents(service->startPolish(kEnglish, Style::verbatim())).empty());
}

TEST_F(ApplePolishServiceTest, TheWarmSessionServesOnlyItsSurfaceAndGoesAfterIdle)
{
    // Prewarming builds one session, primed with the opening of the prompt.
    Started prewarmed(service->prewarm(Style::magic()));
    ASSERT_TRUE(waitUntil([&] { return prewarmed.ended(); }, "the prewarm"));
    prewarmed.get();
    EXPECT_EQ(model->sessionsBuilt(), 1);
    EXPECT_EQ(model->prewarmPrefixes(), std::vector<std::string>{"<transcript>\n"});
    EXPECT_TRUE(service->hasPrewarmedSession());
    // The run takes the warm session instead of building one, is timed as warm, and uses it up.
    run(snapshots({"Fine."}));
    EXPECT_EQ(model->sessionsBuilt(), 1);
    EXPECT_EQ(timingLog.latest()->loadState, PolishTiming::LoadState::warm);
    EXPECT_FALSE(service->hasPrewarmedSession());

    Started prewarmedAgain(service->prewarm(Style::magic()));
    ASSERT_TRUE(waitUntil([&] { return prewarmedAgain.ended(); }, "the second prewarm"));
    prewarmedAgain.get();
    run(snapshots({"Bom."}), kPortuguese);
    // The second prewarm built session 2; the Portuguese run builds a third instead of taking it.
    EXPECT_EQ(model->sessionsBuilt(), 3) << "the English-warmed session is not taken";
    EXPECT_EQ(timingLog.latest()->loadState, PolishTiming::LoadState::cold);
    EXPECT_FALSE(service->hasPrewarmedSession());
    // Once the queue is drained, with no warm session left, no idle release is armed.
    platform::drainMainQueue();
    EXPECT_FALSE(service->isIdleReleaseArmed()) << "nothing warm, nothing armed";

    Started prewarmedLast(service->prewarm(Style::magic()));
    ASSERT_TRUE(waitUntil([&] { return prewarmedLast.ended(); }, "the third prewarm"));
    prewarmedLast.get();
    // The warm session stays until idleReleaseSeconds have passed on the clock and goes at exactly
    // that point.
    clock.advance(ApplePolishService::idleReleaseSeconds - 1);
    EXPECT_TRUE(service->hasPrewarmedSession());
    clock.advance(1.0);
    EXPECT_FALSE(service->hasPrewarmedSession());
}

TEST_F(ApplePolishServiceTest, ANewerRunCancelsTheOlderAndTheRouterFollowsTheNewest)
{
    service->cancel(PolishStopReason::timedOut);
    EXPECT_EQ(router.liveEngine(), std::nullopt) << "cancel with nothing running changes nothing";

    // The first snapshot holds the model with a line already sent, so the older run is still live
    // when the newer one starts.
    model->setScript({{"Answer text\n", std::nullopt, true}, {"Answer text\nall of it", std::nullopt, false}});
    auto older = service->startPolish(kEnglish, Style::magic());
    EXPECT_EQ(router.liveEngine(), PolishEngineRouter::Engine::apple);
    ASSERT_TRUE(waitUntil([&] { return model->isHeld(); }, "the model to be held"));
    // Starting a second run ends the first as cancelled.
    auto newer = service->startPolish(kEnglish, Style::magic());
    EXPECT_EQ(collectEvents(older), std::vector{PolishStreamEvent::stopped(PolishStopReason::cancelled)});
    ASSERT_TRUE(waitUntil([&] { return model->prompts().size() == 2 && model->isHeld(); },
                          "the second prompt with the model held"));
    platform::drainMainQueue();
    EXPECT_EQ(router.liveEngine(), PolishEngineRouter::Engine::apple) << "the older run's end kept the mark";
    model->proceed();
    // The newer run's text arrives whole, not cut short by the older run's cancel.
    EXPECT_EQ(tokenText(collectEvents(newer)), "Answer text\nall of it");
    // The router clears its live engine only once the newer run has ended.
    ASSERT_TRUE(waitUntil([&] { return !router.liveEngine(); }, "the live engine to go"));
}

} // namespace
} // namespace parlane
