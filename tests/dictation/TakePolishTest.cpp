// The take's polish step on a real store, with the local engine on scripted models through the real service (and
// once on the tiny GGUF), and the on-device engine as Linux has it (unavailable) or scripted.
#include "dictation/TakePolish.h"

#include "support/Started.h"
#include "support/dictation/PolishStepFixture.h"
#include "support/polish/ScriptedLocalPolish.h"
#include "support/WaitUntil.h"

#include "dictation/RecordingCoordinator.h"
#include "model/UserPreferences.h"
#include "platform/async/TaskHandle.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

using testing::ModelScript;
using testing::ScriptedStep;
using testing::ScriptGate;
using testing::Started;
using testing::takeTranscript;
using testing::waitUntil;
using R = PolishFallbackReason;

// Fixture for the polish step. The base supplies the store, the scripted loader and its book, the
// manual clock and the engines. This class adds the coordinator that each run reports its phase
// to.
class TakePolishTest : public testing::PolishStepFixture {
protected:
    // Runs the step to its end on a fresh record.
    std::shared_ptr<DictationSession> polish(const ResolvedPolishEngine& engine, const std::string& transcript,
                                             const Style& style, std::vector<std::string> terms = {})
    {
        // Each call saves its own record first, so the session returned is the one the step wrote
        // its outcome into.
        auto record = saveTake(transcript);
        // The lambda copies the record pointer, engine, transcript, style and terms, so the job
        // holds its own values while this frame waits. The coordinator is reached through this.
        auto job = platform::spawn([=, this](std::stop_token) {
            return polishTake(coordinator, engines(), record, engine, transcript, style, terms);
        });
        // A real model's decodes take as long as the machine's load makes them.
        EXPECT_TRUE(testing::waitUntilWorking([&] { return job.isFinished(); }, "the polish to end"));
        // The wait is an EXPECT rather than an ASSERT, so a run that never ends still returns the
        // record and the caller's checks report what it holds.
        return record;
    }
    std::shared_ptr<DictationSession> polishLocal(const ModelScript& script,
                                                  const std::string& transcript = takeTranscript,
                                                  const Style& style = Style::magic(),
                                                  std::vector<std::string> terms = {})
    {
        // The script goes into the book before the run, so the model the step opens replays it.
        // Every local run here asks for m.gguf.
        loader.book().add(script);
        return polish(local("m.gguf"), transcript, style, std::move(terms));
    }

    // The coordinator of the take being polished.
    RecordingCoordinator coordinator;
};

TEST_F(TakePolishTest, OutcomesThatStartNoRun)
{
    // Setting transcribing first lets the check below see the step move the coordinator to
    // polishing, even though no engine run starts.
    coordinator.setPhase(CapturePhase::transcribing);
    // Forty thousand characters overflow the step's input. It falls back with the transcript
    // unchanged and loads or starts nothing, yet still records which model was asked for.
    const std::string tooLong(40000, 'x');
    auto overflowed = polish(local("m.gguf"), tooLong, Style::magic());
    EXPECT_EQ(coordinator.phase(), CapturePhase::polishing) << "the take's coordinator hears the step";
    expectFallback(*overflowed, tooLong, R::overflow, std::nullopt);
    EXPECT_EQ(overflowed->polishModelID(), "m.gguf");
    EXPECT_EQ(loader.book().started(), 0) << "no engine for an overflow";
    EXPECT_TRUE(loader.loads().empty());

    // Here the on-device engine reports itself unavailable. The fallback detail tells the person
    // to switch engines, and the style id is still stored on the record.
    auto onDevice = polish(apple(), takeTranscript, Style::magic()); // Linux's own model
    expectFallback(
        *onDevice, takeTranscript, R::engineUnavailable,
        "Apple Intelligence doesn't run here: this system has no on-device language model. Switch the polish "
        "engine to a local model on the Models screen.");
    EXPECT_EQ(onDevice->polishModelID(), "apple-foundation-model");
    EXPECT_EQ(onDevice->styleID(), "magic");

    // With no model chosen at all, the step gives its own hint and leaves the record's model id
    // empty.
    auto noModel = polish(local(std::nullopt), takeTranscript, Style::magic());
    expectFallback(*noModel, takeTranscript, R::engineUnavailable,
                   "Pick a polish model on the Models screen to polish your dictations.");
    EXPECT_EQ(noModel->polishModelID(), std::nullopt);

    // Ids the service cannot open reach it and come back as its missing-model text.
    for (const std::string id : {"", "../default.store", "absent.gguf"}) {
        SCOPED_TRACE(id);
        auto missing = polish(local(id), takeTranscript, Style::magic());
        expectFallback(*missing, takeTranscript, R::engineUnavailable,
                       PolishEngineError::modelMissing(id).errorDescription());
        EXPECT_EQ(missing->polishModelID(), id);
    }
    EXPECT_EQ(loader.book().started(), 0);
}

TEST_F(TakePolishTest, HowTheRunEndedDecidesBeforeTheText)
{
    ModelScript capped;
    // Four hundred pieces run the script past the output cap, so the run ends truncated even
    // though it produced text.
    for (int i = 0; i < 400; ++i)
        capped.steps.push_back(ScriptedStep::piece("word "));
    // Usable text followed by a failed decode is an incomplete stream, which falls back despite
    // the good first line.
    ModelScript incomplete = ModelScript::pieces({"We could meet on Thursday afternoon.\n", "At the office, "});
    incomplete.steps.push_back(ScriptedStep::fail("decode failed"));
    // A failure before any token counts as the engine being unavailable, with a detail pointing at
    // the Models screen.
    ModelScript failed;
    failed.startFailure = "prompt too long";

    struct Case {
        const char* name;
        ModelScript script;
        R reason;
        std::optional<std::string> detail;
    };
    // How the run ended is judged before any text check. The last case is output made only of tag
    // markers and zero-width spaces, which counts as empty once cleaned.
    const std::vector<Case> cases{
        {"tokens then capped", capped, R::truncated, std::nullopt},
        {"output then a failure", incomplete, R::incompleteStream, std::nullopt},
        {"failed before output", failed, R::engineUnavailable,
         "The polish engine stopped before it answered. Check it on the Models screen."},
        {"only markers and invisibles", ModelScript::pieces({"<transcript>\u200B</transcript>\u200BTRANSCRIPT:"}),
         R::emptyOutput, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = polishLocal(c.script);
        expectFallback(*record, takeTranscript, c.reason, c.detail);
        EXPECT_EQ(record->polishModelID(), "m.gguf");
    }

    // A run past its budget ends by the watchdog, not by waiting here.
    auto gate = std::make_shared<ScriptGate>();
    // After its first piece the stall step blocks on the gate. The test waits until it is blocked
    // so that the clock jump lands mid-run.
    ModelScript stalled = ModelScript::pieces({"We could meet"});
    stalled.steps.push_back(ScriptedStep::stall(gate));
    loader.book().add(stalled);
    auto record = saveTake(takeTranscript);
    auto job = platform::spawn([&](std::stop_token) {
        return polishTake(coordinator, engines(), record, local("m.gguf"), takeTranscript, Style::magic(), {});
    });
    ASSERT_TRUE(testing::waitUntil([&] { return gate->isWaiting(); }, "the polish to reach the gate"));
    // An hour on the manual clock is past any polish budget here. The watchdog ends the run, and
    // the outcome is a timed-out fallback.
    clock.advance(3600.0);
    ASSERT_TRUE(testing::waitUntil([&] { return job.isFinished(); }, "the polish to end"));
    expectFallback(*record, takeTranscript, R::timedOut, std::nullopt);
}

TEST_F(TakePolishTest, ErrorsWinOverStopReasonsInTheOneEvaluation)
{
    // Two closing events do not come from one engine run; the evaluation's reading of a stream is shown directly.
    platform::AsyncStream<PolishStreamEvent> stream;
    // These three closing events would not come from one engine run: a token, a load failure and a
    // timed-out stop. The failure wins, so the outcome is an engine-unavailable fallback carrying
    // the load failure's text rather than the timed-out reason.
    stream.push(PolishStreamEvent::token("We could meet on Thursday."));
    stream.push(PolishStreamEvent::failed(PolishEngineError::loadFailed("bad file")));
    stream.push(PolishStreamEvent::stopped(PolishStopReason::timedOut));
    stream.finish();
    std::vector<std::string> seen;
    // The callback receives streamed text. Only the one token's text reaches it, and no closing
    // event does.
    PolishEvaluationOptions options{{}, [&](const std::string& text) { seen.push_back(text); }};
    Started polished(readPolishStream(stream, takeTranscript, Style::magic(), {}, polishSwitches.languages, options));
    ASSERT_TRUE(waitUntil([&] { return polished.ended(); }, "the polish stream to be read"));
    auto outcome = polished.get();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome,
              PolishOutcome::fellBack(takeTranscript, R::engineUnavailable,
                                      "The polish model couldn't be loaded. Check it on the Models screen."));
    EXPECT_EQ(seen, std::vector<std::string>{"We could meet on Thursday."});
}

TEST_F(TakePolishTest, TheChecksJudgeTheCleanedRewrite)
{
    // This transcript holds two numbers, 9 and 11, so a translation with no digits loses both. The
    // one-number variant keeps only 11.
    const std::string numbers = "we land at 9 and the meeting with the whole team starts at 11 in the big room";
    const std::string oneNumber =
        "we land in the morning and the meeting with the whole team starts at 11 in the big room";
    const std::string portuguese =
        "N\u00F3s chegamos de manh\u00E3 e a reuni\u00E3o com toda a equipe come\u00E7a depois na sala grande";
    const std::string eightWords = "so I think we should probably meet on thursday afternoon then";
    struct Case {
        const char* name;
        std::string transcript;
        std::vector<std::string> pieces;
        std::vector<StyleAllowance> allowances;
        std::optional<R> reason;
        std::string stored; // the record's text when accepted
    };
    using A = StyleAllowance;
    // With the translate allowance, the digit-free Portuguese answer falls back as abandoned input
    // when the transcript had two numbers but is accepted when it had one. Without translate, the
    // same answer is the wrong language. The two-word rewrite trips the length floor unless
    // shortenIdeas is allowed.
    const std::vector<Case> cases{
        {"greetings judged without their lines",
         takeTranscript,
         {"Hi Ana,\nWe could meet on Thursday afternoon at the office.\nThanks,"},
         {A::greetingSignOff},
         std::nullopt,
         "Hi Ana,\nWe could meet on Thursday afternoon at the office.\nThanks,"},
        {"translate dropping both numbers", numbers, {portuguese}, {A::translate}, R::abandonedInput, ""},
        {"translate with one number in the transcript",
         oneNumber,
         {portuguese},
         {A::translate},
         std::nullopt,
         portuguese},
        {"a short rewrite under the floor", eightWords, {"Meet Thursday."}, {}, R::lengthFloor, ""},
        {"a short rewrite when ideas may shrink",
         eightWords,
         {"Meet Thursday."},
         {A::shortenIdeas},
         std::nullopt,
         "Meet Thursday."},
        {"an answer in another language", takeTranscript, {portuguese}, {}, R::wrongLanguage, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Style style = Style::magic();
        // Allowances are set on a fresh copy of the magic style for each case, so no case leaks
        // into the next.
        style.promptProfile->allowances = c.allowances;
        auto record = polishLocal(ModelScript::pieces(c.pieces), c.transcript, style);
        // A rejected rewrite keeps the transcript as the record's text with no detail. An accepted
        // one stores the cleaned rewrite, which in the greeting case keeps its greeting and
        // sign-off lines.
        if (c.reason) {
            expectFallback(*record, c.transcript, *c.reason, std::nullopt);
        } else {
            EXPECT_EQ(record->editedText(), c.stored);
            EXPECT_EQ(record->polishDidFallBack(), false);
        }
    }
}

TEST_F(TakePolishTest, AnAcceptedRewriteWithItsDictionaryWordPutBack)
{
    const std::string transcript = "we deploy the Krellix build on thursday afternoon";
    // The model writes Crelix. Passing Krellix as a dictionary term puts that spelling back into
    // the polished text, while the raw transcript stays as dictated.
    auto record = polishLocal(ModelScript::pieces({"We deploy the Crelix build on Thursday afternoon."}), transcript,
                              Style::magic(), {"Krellix"});
    EXPECT_EQ(record->polishedText(), "We deploy the Krellix build on Thursday afternoon.");
    EXPECT_EQ(record->editedText(), record->polishedText());
    EXPECT_EQ(record->rawTranscript(), transcript);
    EXPECT_EQ(record->polishDidFallBack(), false);
    EXPECT_EQ(record->polishFallbackReason(), std::nullopt);
    EXPECT_EQ(record->polishFallbackDetail(), std::nullopt);
    EXPECT_EQ(record->polishModelID(), "m.gguf");
    EXPECT_EQ(record->styleName(), "Magic");
    // Saving and then finding no pending changes shows that the step left nothing unsaved.
    context().save();
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(TakePolishTest, OnDeviceEngineStreamsThroughItsService)
{
    // The two scripted answers are snapshots of a growing text, and the record keeps the final
    // one.
    useScriptedOnDeviceModel({"We could meet", "We could meet on Thursday afternoon at the office."});
    auto record = polish(apple(), takeTranscript, Style::magic());
    EXPECT_EQ(record->editedText(), "We could meet on Thursday afternoon at the office.");
    EXPECT_EQ(record->polishDidFallBack(), false);
    EXPECT_EQ(record->polishModelID(), "apple-foundation-model");
}

TEST_F(TakePolishTest, TinyModelThroughTheRealService)
{
    // The tiny real model may produce an acceptable rewrite or fall back, so either outcome is
    // accepted rather than a fixed text.
    useTinyModel();
    auto record = polish(local(tinyModelID), takeTranscript, Style::magic());
    expectAcceptedOrTranscript(*record, takeTranscript);
    EXPECT_EQ(record->polishModelID(), tinyModelID);
}

TEST(TakePolishEngine, AStyleOwnEngineServesOnlyWhereTheGivenServicesCanRunIt)
{
    // Only installed.gguf is in the registry, while the preferences name app-model as the app-wide
    // choice.
    testing::InstalledModelsRegistry registry({"installed.gguf"});
    platform::ManualClock clock;
    testing::ScriptedPolishLoader loader;
    PolishEngineRouter router;
    testing::OwnPolishSwitches polishSwitches;
    PolishService local(registry.registry(), clock, loader, router, polishSwitches.switches, polishSwitches.timingLog,
                        polishSwitches.languages);
    UserPreferences prefs;
    prefs.setSelectedPolishModelID("app-model");
    Style asking = Style::magic();
    asking.engine = StyleEngine{PolishProvider::local, std::string("installed.gguf")};

    // With a local service present, the style's own installed model is served. With no services,
    // the resolver falls back to the preferences' model.
    const auto served = resolvePolishEngine(asking, &prefs, PolishEngines{&local, nullptr});
    EXPECT_FALSE(served.didFallBackToDefault);
    EXPECT_EQ(served.localModelID, "installed.gguf");
    const auto withoutLocal = resolvePolishEngine(asking, &prefs, PolishEngines{});
    EXPECT_TRUE(withoutLocal.didFallBackToDefault) << "no local service runs no local model";
    EXPECT_EQ(withoutLocal.localModelID, "app-model");
}

} // namespace
} // namespace parlane
