// The local polish service on scripted models and the manual clock: loads, limits, segmentation of the pieces,
// closing events, runs replacing runs, the watchdog and the idle unload.
#include "polish/PolishService.h"

#include "catalog/ManifestFixture.h"
#include "catalog/ModelRegistry.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/log/LogCapture.h"
#include "polish/LlamaError.h"
#include "support/Fifo.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/polish/OwnPolishSwitches.h"
#include "support/polish/ScriptedPolishModel.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parlane {
namespace {

using testing::ModelScript;
using testing::ScriptedStep;
using testing::ScriptGate;
using testing::Started;
using testing::collectEvents;
using testing::waitUntil;
using testing::tokenText;

const std::string kShortTranscript = "so um we could meet on thursday";

class PolishServiceTest : public ::testing::Test {
protected:
    // Each test starts with m.gguf installed.
    void SetUp() override { install("m.gguf"); }
    void TearDown() override
    {
        service.reset();
        platform::drainMainQueue();
    }

    // Writes the seven-byte text "weights", the size the manifest test lists for its models.
    void install(const std::string& id) { std::ofstream(registry.modelsDirectory() / id) << "weights"; }
    platform::AsyncStream<PolishStreamEvent> polish(const std::string& id = "m.gguf",
                                                    const Style& style = Style::magic())
    {
        return service->startPolish(kShortTranscript, style, id);
    }
    // The script is queued in the loader's book for the next generation started; the events are
    // collected up to the stream's end.
    std::vector<PolishStreamEvent> run(const ModelScript& script, const std::string& id = "m.gguf")
    {
        loader.book().add(script);
        return collectEvents(polish(id));
    }
    // The last event when it is not a token, else nullopt; events ending in stopped(capped) give
    // that event, while a stream whose last event is a token gives nullopt.
    static std::optional<PolishStreamEvent> closing(const std::vector<PolishStreamEvent>& events)
    {
        if (events.empty() || events.back().asToken())
            return std::nullopt;
        return events.back();
    }

    testing::TempDir dir;
    SystemEngines systemEngines;
    ModelRegistry registry{{dir / "Library", dir / "Library/Application Support", dir / "resources"}, systemEngines};
    platform::ManualClock clock;
    testing::ScriptedPolishLoader loader;
    PolishEngineRouter router;
    platform::LogCapture log;
    testing::OwnPolishSwitches polishSwitches{true};
    PolishTimingLog& timingLog = polishSwitches.timingLog;
    // Declared last so it is destroyed before what it refers to.
    std::unique_ptr<PolishService> service =
        std::make_unique<PolishService>(registry, clock, loader, router, polishSwitches.switches, timingLog,
                                        polishSwitches.languages);
};

TEST_F(PolishServiceTest, AMissingOrOutsideModelFailsOnceAndNothingIsOpened)
{
    // A file just outside the models folder must not be reachable by an id.
    std::ofstream(registry.modelsDirectory().parent_path() / "x") << "weights";
    // An absent file, an id climbing out of the folder, the empty id and the folder itself each
    // fail as missing, with the id as given, leaving nothing loaded and no idle timer.
    for (const std::string id : {"absent.gguf", "../x", "", "."}) {
        SCOPED_TRACE(id);
        const auto events = collectEvents(polish(id));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], PolishStreamEvent::failed(PolishEngineError::modelMissing(id)));
        EXPECT_EQ(service->currentModelID(), std::nullopt);
        EXPECT_FALSE(service->isIdleUnloadArmed()) << "nothing loaded, nothing armed";
    }
    // The user-facing text quotes the id between curly quotes.
    EXPECT_EQ(collectEvents(polish("absent.gguf"))[0].asFailed()->error.errorDescription(),
              "The polish model \u201C"
              "absent.gguf"
              "\u201D isn't installed. Download it on the Models screen.");
    // None of the ids ever reached the loader.
    EXPECT_TRUE(loader.loads().empty());
    EXPECT_FALSE(timingLog.latest()) << "no timing before the model runs";
}

TEST_F(PolishServiceTest, ALoadFailureIsLoadFailedWithItsLine)
{
    // Every load fails with this line until reset with nullopt.
    loader.failLoadsWith("not a model");
    const auto events = collectEvents(polish());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], PolishStreamEvent::failed(PolishEngineError::loadFailed("not a model")));
    EXPECT_EQ(log.standardOutputLines(), std::vector<std::string>{"[PolishService] load error: not a model"});
    EXPECT_EQ(service->currentModelID(), std::nullopt);

    // A prewarm swallows it; the next run meets it again.
    Started prewarmed(service->prewarm("m.gguf"));
    ASSERT_TRUE(waitUntil([&] { return prewarmed.ended(); }, "the prewarm"));
    prewarmed.get();
    // The failed prewarm loaded nothing, so there is no idle unload to arm.
    EXPECT_FALSE(service->isIdleUnloadArmed());
    loader.failLoadsWith(std::nullopt);
    // With failures off, the next run loads and answers.
    EXPECT_EQ(tokenText(run(ModelScript::pieces({"Fine."}))), "Fine.");
}

TEST_F(PolishServiceTest, AModelWhoseSizeDiffersFromItsManifestEntryIsRefusedBeforeLoading)
{
    // "weights" is seven bytes; the padded copy ends in a hole of 64 GiB that costs no disk.
    std::vector<nlohmann::json> models;
    for (const char* id : {"m.gguf", "padded.gguf", "fifo.gguf"}) {
        models.push_back(testing::manifestModel(id));
        // Every listed size is seven bytes, the size m.gguf has.
        models.back()["sizeBytes"] = 7;
    }
    testing::writeManifest(dir / "resources", models);
    install("padded.gguf");
    // 64 << 30 is 68,719,476,736 bytes, far from the seven the manifest lists.
    std::filesystem::resize_file(registry.modelsDirectory() / "padded.gguf", std::uintmax_t(64) << 30);
    // A FIFO's size does not match the seven listed bytes either.
    testing::makeFifo(registry.modelsDirectory() / "fifo.gguf");

    for (const std::string id : {"padded.gguf", "fifo.gguf"}) {
        SCOPED_TRACE(id);
        const auto events = collectEvents(polish(id));
        ASSERT_EQ(events.size(), 1u);
        // The refusal carries the same text as a llama model load failure, so callers see one kind
        // of load error.
        EXPECT_EQ(events[0],
                  PolishStreamEvent::failed(
                      PolishEngineError::loadFailed(std::string(LlamaError::modelLoadFailed(id).what()))));
        EXPECT_EQ(service->currentModelID(), std::nullopt);
    }
    // Neither file reached the loader, so the size check comes before any open.
    EXPECT_TRUE(loader.loads().empty()) << "nothing of them was read";
    EXPECT_EQ(tokenText(run(ModelScript::pieces({"Fine."}))), "Fine.") << "a model of its listed size loads";
}

TEST_F(PolishServiceTest, PromptAndRoadFollowTheSwitches)
{
    // First run with the defaults: prefix cache on, speculative road.
    run(ModelScript::pieces({"One."}));
    // With the prefix cache off the road is unchanged, so the model stays loaded.
    polishSwitches.defaults.set("polishPrefixCache", false);
    run(ModelScript::pieces({"Two."}));
    polishSwitches.defaults.set("polishPrefixCache", true);
    // Speculative decoding off moves to the client road: a reload, cold, and no prefix cache
    // outcome in the timing.
    polishSwitches.defaults.set("polishSpeculativeDecoding", false);
    run(ModelScript::pieces({"Three."}));
    EXPECT_EQ(service->model()->road(), LocalPolishModel::Road::client);
    EXPECT_EQ(timingLog.latest()->loadState, PolishTiming::LoadState::cold);
    EXPECT_EQ(timingLog.latest()->prefixCache, std::nullopt);
    const auto prompts = loader.book().prompts();
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_NE(prompts[0].text.find(kShortTranscript), std::string::npos);
    EXPECT_EQ(prompts[0].lookupText, kShortTranscript);
    // The speculative road's default decoding, with these parameters.
    EXPECT_EQ(prompts[0].decoding, SpeculativeLlamaEngine::Decoding::speculative({4, 1, 24}));
    ASSERT_TRUE(prompts[0].prefix);
    EXPECT_EQ(prompts[0].prefix->key.modelID, "m.gguf");
    // The cached prefix is the leading part of the full prompt text.
    EXPECT_TRUE(prompts[0].text.starts_with(prompts[0].prefix->prefix));
    EXPECT_FALSE(prompts[1].prefix) << "prefix cache off";
    // The prompt text is the same whether or not the prefix cache is on and on either road.
    EXPECT_EQ(prompts[2].text, prompts[1].text);
    EXPECT_FALSE(prompts[2].prefix) << "the client road gets no request";
    // Two loads: the first run's and the client-road reload.
    EXPECT_EQ(loader.loads().size(), 2u) << "the second run was warm, the third reloaded on the client road";
}

TEST_F(PolishServiceTest, TheCapStopsAtItsPieceBeforeAnyTextWork)
{
    ModelScript script;
    // 400 pieces, more than the cap lets through.
    for (int i = 0; i < 400; ++i)
        script.steps.push_back(ScriptedStep::piece("w"));
    const auto events = run(script);
    EXPECT_EQ(closing(events), PolishStreamEvent::stopped(PolishStopReason::capped));
    // 383 pieces segmented; the 14 held back are not flushed on a stop.
    EXPECT_EQ(tokenText(events), std::string(383 - 14, 'w'));
    const auto timing = timingLog.latest();
    ASSERT_TRUE(timing);
    // The piece that hit the cap is counted, though not segmented: 383 segmented plus 1.
    EXPECT_EQ(timing->outputTokens, 384);
    EXPECT_EQ(timing->ending, PolishTiming::Ending::stopped(PolishStopReason::capped));
    EXPECT_EQ(timing->loadState, PolishTiming::LoadState::cold);
}

TEST_F(PolishServiceTest, APieceAtTheBudgetIsCountedAndDropped)
{
    auto gate = std::make_shared<ScriptGate>();
    ModelScript script = ModelScript::pieces({"Hello there, my friend, "});
    // Holds generation after the first piece until the gate opens.
    script.steps.push_back(ScriptedStep::stall(gate));
    script.steps.push_back(ScriptedStep::piece("late"));
    loader.book().add(script);
    auto stream = polish();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the engine to reach the gate"));
    // Thirty seconds pass while the call is held, short of the 90-second watchdog, so it is the
    // late piece's arrival that finds the budget spent.
    clock.advance(30.0);
    gate->open();
    const auto events = collectEvents(stream);
    EXPECT_EQ(closing(events), PolishStreamEvent::stopped(PolishStopReason::timedOut));
    EXPECT_EQ(tokenText(events).find("late"), std::string::npos);
    // Both pieces count, the first and the dropped late one.
    EXPECT_EQ(timingLog.latest()->outputTokens, 2);
}

TEST_F(PolishServiceTest, TheWatchdogEndsACallStalledPastTheBudget)
{
    auto gate = std::make_shared<ScriptGate>();
    ModelScript script = ModelScript::pieces({"Hi"});
    script.steps.push_back(ScriptedStep::stall(gate));
    loader.book().add(script);
    auto stream = polish();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the engine to reach the gate"));
    // At 89 seconds the watchdog has not fired; one more second ends the run without the gate
    // being opened.
    clock.advance(89.0);
    EXPECT_TRUE(gate->isWaiting());
    EXPECT_FALSE(stream.isEnded());
    clock.advance(1.0);
    const auto events = collectEvents(stream);
    EXPECT_EQ(closing(events), PolishStreamEvent::stopped(PolishStopReason::timedOut));
    ASSERT_TRUE(
        waitUntil([&] { return gate->departures() == 1; }, "the stalled call to return")); // the stalled call returned
    ASSERT_TRUE(waitUntil([&] { return !router.liveEngine(); }, "the live engine to go"));
}

TEST_F(PolishServiceTest, PiecesBecomeTheAnswerWithoutThinkingOrMarkers)
{
    struct Case {
        std::vector<std::string> pieces;
        std::string text;
        std::optional<PolishStreamEvent> closing;
    };
    const auto incomplete = PolishStreamEvent::incomplete();
    // Think blocks are dropped even when split across pieces, a lone closing tag drops only the
    // tag, an unclosed block leaves no text and an incomplete ending, the end marker cuts the
    // text, a start marker and "assistant" are dropped but the newline after them stays, and a
    // leading "Output:" line is dropped while "See the output:" is kept.
    const std::vector<Case> cases{
        {{"<think>", "plan", "</think>", "Hello there, friend."}, "Hello there, friend.", {}},
        {{"<think>plan</think>Hello there, friend."}, "Hello there, friend.", {}},
        {{"<think>", "pl", "an</", "think>", "Answer text goes here."}, "Answer text goes here.", {}},
        {{"Fine</think> answer is here."}, "Fine answer is here.", {}},
        {{"<think>", "still planning"}, "", incomplete},
        {{"Text<|im_end|>"}, "Text", {}},
        {{"Some longer answer text<|im_end|>"}, "Some longer answer text", {}},
        {{"<|im_start|>", "assistant", "\n", "Hi there, how are you today?"}, "\nHi there, how are you today?", {}},
        {{"<|im_start|>assistant\nHi there, how are you today?"}, "\nHi there, how are you today?", {}},
        {{"Done now.", "<|im_start|>"}, "Done now.", {}},
        {{"See the output:\nfinal."}, "See the output:\nfinal.", {}},
        {{"Output:\nthe final answer."}, "the final answer.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pieces));
        const auto events = run(ModelScript::pieces(c.pieces));
        EXPECT_EQ(tokenText(events), c.text);
        EXPECT_EQ(closing(events), c.closing);
    }
}

TEST_F(PolishServiceTest, TextGoesOutAsItArrivesExceptTheHeldTail)
{
    // A short answer is one token at the end.
    auto events = run(ModelScript::pieces({"Hi ", "there", "."}));
    // The whole short answer goes out as one token at the end.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], PolishStreamEvent::token("Hi there."));

    // Past the filter's head, all but the last 14 characters go out with their piece.
    auto gate = std::make_shared<ScriptGate>();
    // The two pieces total 52 characters; holding back the last 14 leaves 38 sent while the gate
    // stalls.
    ModelScript script = ModelScript::pieces({"First line of the answer.\n", "and the rest of it is here"});
    script.steps.push_back(ScriptedStep::stall(gate));
    loader.book().add(script);
    auto stream = polish();
    std::string seen;
    auto reader = [&]() -> QCoro::Task<void> {
        while (auto event = co_await stream.next()) {
            seen += event->asToken()->text;
            // Stops reading at 38 characters, all that can go out before the gate opens.
            if (seen.size() >= 38)
                co_return;
        }
    };
    Started read(reader());
    ASSERT_TRUE(waitUntil([&] { return read.ended(); }, "the reader to end"));
    read.get();
    EXPECT_EQ(seen, "First line of the answer.\nand the rest");
    // Opening the gate ends the run and flushes the 14 held characters, " of it is here".
    gate->open();
    EXPECT_EQ(tokenText(collectEvents(stream)), " of it is here");
}

TEST_F(PolishServiceTest, FailuresBecomeOneClosingEvent)
{
    ModelScript late = ModelScript::pieces({"Hello there.\nMy good friend, how are you?"});
    late.steps.push_back(ScriptedStep::fail("decode failed"));
    // Text already went out before the failure, so the run closes as incomplete rather than
    // failed.
    auto events = run(late);
    EXPECT_EQ(closing(events), PolishStreamEvent::incomplete());
    EXPECT_EQ(timingLog.latest()->ending, PolishTiming::Ending::incomplete());

    // Text the filter still holds is no output yet.
    ModelScript early = ModelScript::pieces({"Hello there, my good friend."});
    early.steps.push_back(ScriptedStep::fail("decode failed"));
    // All of this text was still held when decoding failed, so the run fails with no token.
    events = run(early);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], PolishStreamEvent::failed(PolishEngineError::inferenceFailed("decode failed")));

    ModelScript start;
    // The start itself throws, before any piece.
    start.startFailure = "prompt too long";
    events = run(start);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], PolishStreamEvent::failed(PolishEngineError::inferenceFailed("prompt too long")));
    EXPECT_EQ(timingLog.latest()->ending, PolishTiming::Ending::failed());
    // Each failure writes one line to standard output.
    EXPECT_EQ(log.standardOutputLines(),
              (std::vector<std::string>{"[PolishService] inference error: decode failed",
                                        "[PolishService] inference error: decode failed",
                                        "[PolishService] inference error: prompt too long"}));

    // Clears the latest timing entry, so the check below sees only this run.
    timingLog.resetForTake();
    loader.book().add(ModelScript::pieces({"never read"}));
    // The verbatim style has no prompt profile, so the run ends with no event, no model call and
    // no timing.
    EXPECT_TRUE(collectEvents(polish("m.gguf", Style::verbatim())).empty()) << "no prompt profile, no event";
    EXPECT_FALSE(timingLog.latest());
}

TEST_F(PolishServiceTest, ANewerRunCancelsTheOlderAndKeepsTheRouterAndTheModel)
{
    auto first = std::make_shared<ScriptGate>();
    auto second = std::make_shared<ScriptGate>();
    ModelScript one = ModelScript::pieces({"a"});
    one.steps.push_back(ScriptedStep::stall(first));
    ModelScript two = ModelScript::pieces({"Second answer."});
    two.steps.push_back(ScriptedStep::stall(second));
    // Queued in order: the first generation plays one, the second plays two.
    loader.book().add(one);
    loader.book().add(two);

    auto older = polish();
    ASSERT_TRUE(waitUntil([&] { return first->isWaiting(); }, "the first engine to reach its gate"));
    auto newer = polish();
    // The older run gets only a cancel, with no token of its own.
    EXPECT_EQ(collectEvents(older), std::vector{PolishStreamEvent::stopped(PolishStopReason::cancelled)});
    ASSERT_TRUE(waitUntil([&] { return second->isWaiting(); }, "the second engine to reach its gate"));
    // Lets the older run's posted end work run before checking that it left the newer run's state
    // alone.
    platform::drainMainQueue();
    // The older run's end left the newer run's mark and timer alone.
    ASSERT_EQ(router.liveEngine(), PolishEngineRouter::Engine::local);
    EXPECT_FALSE(service->isIdleUnloadArmed());
    // Short of the 90-second watchdog, so the newer run is still alive.
    clock.advance(89.0); // short of the watchdog
    EXPECT_TRUE(service->model());

    // So a user's cancel through the router still reaches the newer run.
    if (router.liveEngine() == PolishEngineRouter::Engine::local)
        service->cancel(PolishStopReason::cancelled);
    EXPECT_EQ(collectEvents(newer), std::vector{PolishStreamEvent::stopped(PolishStopReason::cancelled)});
    ASSERT_TRUE(waitUntil([&] { return !router.liveEngine(); }, "the live engine to go"));
}

TEST_F(PolishServiceTest, TheFirstReasonWinsAndAStoppedPrefillIsNoFailure)
{
    auto gate = std::make_shared<ScriptGate>();
    ModelScript script;
    // Holds the generation's start, before any piece.
    script.startGate = gate;
    loader.book().add(script);
    auto stream = polish();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the engine to reach the gate"));
    service->cancel(PolishStopReason::timedOut);
    // The second reason is ignored; the first one stands.
    service->cancel(PolishStopReason::cancelled);
    EXPECT_EQ(collectEvents(stream), std::vector{PolishStreamEvent::stopped(PolishStopReason::timedOut)});
    // Nothing is logged: a start stopped by a cancel is not an inference error.
    EXPECT_TRUE(log.standardOutputLines().empty());
}

TEST_F(PolishServiceTest, UnloadEndsTheRunAndTheIdleUnloadFollowsTheLastRun)
{
    auto gate = std::make_shared<ScriptGate>();
    ModelScript script = ModelScript::pieces({"a"});
    script.steps.push_back(ScriptedStep::stall(gate));
    loader.book().add(script);
    auto stream = polish();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the engine to reach the gate"));
    // Unloading while the call is held ends the run with a cancel and drops the model.
    service->unload();
    EXPECT_EQ(collectEvents(stream), std::vector{PolishStreamEvent::stopped(PolishStopReason::cancelled)});
    ASSERT_TRUE(waitUntil([&] { return gate->departures() == 1; }, "the stalled call to return"));
    EXPECT_FALSE(service->model());
    EXPECT_EQ(service->currentModelID(), std::nullopt);
    platform::drainMainQueue();
    EXPECT_FALSE(service->isIdleUnloadArmed()) << "no model, nothing armed";

    run(ModelScript::pieces({"Answer."}));
    platform::drainMainQueue();
    // A finished run arms the idle unload once the main queue has run its posted work.
    EXPECT_TRUE(service->isIdleUnloadArmed());
    // One second short of the idle time, the model is still loaded.
    clock.advance(PolishService::idleUnloadSeconds - 1);
    EXPECT_TRUE(service->model());
    run(ModelScript::pieces({"Again."}));
    platform::drainMainQueue();
    clock.advance(PolishService::idleUnloadSeconds - 1);
    EXPECT_TRUE(service->model()) << "the timer restarts with each run";
    // The full idle time has now passed since the last run, so the model is unloaded.
    clock.advance(1.0);
    EXPECT_FALSE(service->model());
    EXPECT_EQ(service->currentModelID(), std::nullopt);
}

TEST_F(PolishServiceTest, APrewarmInFlightIsJoinedNotRepeated)
{
    auto gate = std::make_shared<ScriptGate>();
    // Every load stops at the gate until it opens.
    loader.holdLoadsAt(gate);
    // Starts the load; the polish that follows joins it instead of loading again.
    auto prewarm = service->prewarm("m.gguf");
    auto stream = polish();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the engine to reach the gate"));
    EXPECT_TRUE(service->isLoading());
    // The current id is already set while the load is still held.
    EXPECT_EQ(service->currentModelID(), "m.gguf");
    gate->open();
    loader.book().add(ModelScript::pieces({"Joined."}));
    EXPECT_EQ(tokenText(collectEvents(stream)), "Joined.");
    EXPECT_EQ(timingLog.latest()->loadState, PolishTiming::LoadState::joinedPrewarm);
    // The prewarm and the run shared one load.
    EXPECT_EQ(loader.loads().size(), 1u);
    Started prewarmed(std::move(prewarm));
    ASSERT_TRUE(waitUntil([&] { return prewarmed.ended(); }, "the prewarm"));
    prewarmed.get();

    install("other.gguf");
    run(ModelScript::pieces({"Other."}), "other.gguf");
    EXPECT_EQ(timingLog.latest()->loadState, PolishTiming::LoadState::cold);
    ASSERT_EQ(loader.loads().size(), 2u);
    // The second load came after the first model was freed.
    EXPECT_TRUE(loader.loads()[1].othersReleased) << "the first model went before the second was read";
}

} // namespace
} // namespace parlane
