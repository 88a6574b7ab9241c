// Re-polishing a stored take on a real store and a real dictionary, with the local engine on scripted models (and
// once on the tiny GGUF) and the on-device engine scripted: what is recorded, what streams, and cancellation.
#include "dictation/SessionViewModel.h"

#include "model/PolishHistoryEntry.h"
#include "support/dictation/PolishStepFixture.h"
#include "support/WaitUntil.h"
#include "support/polish/ScriptedLocalPolish.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using testing::ModelScript;
using testing::ScriptedStep;
using testing::ScriptGate;
using testing::takeTranscript;
using testing::waitUntil;
using R = PolishFallbackReason;

// Builds on the store, loader and engines of PolishStepFixture. The preferences pick the local
// provider with model m.gguf and are saved into the context, which keeps hasChanges() false at the
// start of each test.
class SessionViewModelTest : public testing::PolishStepFixture {
protected:
    SessionViewModelTest()
    {
        preferences->setPolishProvider("local");
        preferences->setSelectedPolishModelID("m.gguf");
        context().insert(preferences);
        context().save();
    }

    // A take that was polished once already, saved.
    std::shared_ptr<DictationSession> polishedTake(const std::string& transcript = takeTranscript)
    {
        // Records an accepted earlier polish from old.gguf in the message Style, then saves. A
        // kept polish can then be told apart from a new one, and hasChanges() starts false.
        auto record = saveTake(transcript);
        record->recordPolish(PolishOutcome::accepted("An earlier polish."), "old.gguf", Style::message());
        context().save();
        return record;
    }
    // Saves a dictionary entry. beforePolishing chooses whether the entry applies to the text sent
    // to the rewrite or to the text that comes back, as the dictionary test shows.
    std::shared_ptr<WordReplacement> entry(std::string heard, std::string meant, bool beforePolishing)
    {
        auto replacement =
            std::make_shared<WordReplacement>(std::move(heard), std::move(meant), true, false, beforePolishing);
        context().insert(replacement);
        context().save();
        return replacement;
    }
    // Starts a re-polish and runs the main loop until it has finished.
    void repolish(SessionViewModel& model, std::optional<Style> style = Style::magic(),
                  std::vector<std::shared_ptr<WordReplacement>> replacements = {})
    {
        model.startRepolish(preferences, std::move(replacements), std::move(style), context());
        // A real model's decodes take as long as the machine's load makes them.
        ASSERT_TRUE(testing::waitUntilWorking([&] { return model.polishTask().isFinished(); }, "the polish to end"));
    }
    // Checks that every field polishedTake set is still as it was left.
    static void expectEarlierPolish(const DictationSession& record)
    {
        EXPECT_EQ(record.polishedText(), "An earlier polish.");
        EXPECT_EQ(record.editedText(), "An earlier polish.");
        EXPECT_EQ(record.polishDidFallBack(), false);
        EXPECT_EQ(record.polishFallbackReason(), std::nullopt);
        EXPECT_EQ(record.polishModelID(), "old.gguf");
        EXPECT_EQ(record.styleID(), "message");
    }

    // Shared so that tests can change the provider, model or Style between re-polishes.
    std::shared_ptr<UserPreferences> preferences = std::make_shared<UserPreferences>();
};

TEST_F(SessionViewModelTest, NothingToPolishRecordsNothing)
{
    // Verbatim, and a take saved without its transcript (polishing nothing would store invented text).
    struct Case {
        const char* name;
        std::string transcript;
        Style style;
    };
    // Each case queues a script that would invent text, yet the loader's start count stays 0 after
    // the loop. That shows no case ran a model.
    for (const auto& c : std::vector<Case>{{"verbatim", takeTranscript, Style::verbatim()},
                                           {"no stored transcript", "", Style::magic()},
                                           {"blank stored transcript", " \n\t", Style::magic()}}) {
        SCOPED_TRACE(c.name);
        auto record = polishedTake(c.transcript);
        SessionViewModel model(record, engines());
        QSignalSpy polishing(&model, &SessionViewModel::isPolishingChanged);
        loader.book().add(ModelScript::pieces({"Invented text from nothing at all."}));
        repolish(model, c.style);
        expectEarlierPolish(*record);
        EXPECT_FALSE(model.isPolishing());
        EXPECT_EQ(polishing.count(), 2) << "on at the start, off at the end";
        // Nothing is recorded, so the store has nothing to save.
        EXPECT_FALSE(context().hasChanges());
    }
    EXPECT_EQ(loader.book().started(), 0);
}

TEST_F(SessionViewModelTest, StreamsRawTextThenRecordsTheCleanedRewrite)
{
    auto gate = std::make_shared<ScriptGate>();
    // The script streams two pieces, waits at the gate, then sends the closing piece.
    ModelScript script = ModelScript::pieces({"<transcript>\n", "We could meet on Thursday afternoon, "});
    script.steps.push_back(ScriptedStep::stall(gate));
    script.steps.push_back(ScriptedStep::piece("at the office.</transcript>"));
    loader.book().add(script);

    auto record = polishedTake();
    SessionViewModel model(record, engines());
    std::vector<std::string> shown;
    QObject::connect(&model, &SessionViewModel::polishingTokensChanged,
                     [&](const std::string& tokens) { shown.push_back(tokens); });
    QSignalSpy task(&model, &SessionViewModel::polishTaskChanged);
    model.startRepolish(preferences, {}, Style::magic(), context());
    EXPECT_TRUE(model.isPolishing());
    EXPECT_EQ(task.count(), 1);

    // The wait holds until tokens have streamed and the engine sits at the gate, so the checks
    // below see a polish in progress.
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting() && !model.polishingTokens().empty(); },
                          "streamed tokens with the engine at the gate"));
    // Streamed tokens are the raw model output, tags included, while the record still holds the
    // earlier polish.
    EXPECT_TRUE(model.polishingTokens().starts_with("<transcript>\nWe could meet")) << model.polishingTokens();
    EXPECT_TRUE(model.isPolishing());
    EXPECT_EQ(record->editedText(), "An earlier polish.") << "nothing recorded while it streams";

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return model.polishTask().isFinished(); }, "the polish to end"));
    // Once the gate opens, the recorded text is the rewrite without its transcript tags, along
    // with the new model and Style.
    EXPECT_EQ(record->editedText(), "We could meet on Thursday afternoon, at the office.");
    EXPECT_EQ(record->polishDidFallBack(), false);
    EXPECT_EQ(record->polishModelID(), "m.gguf");
    EXPECT_EQ(record->styleID(), "magic");
    EXPECT_FALSE(model.isPolishing());
    EXPECT_EQ(model.polishingTokens(), "");
    // The last two changes told must be the full raw text and then the empty string that clears
    // it.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[shown.size() - 2], "<transcript>\nWe could meet on Thursday afternoon, at the office.");
    EXPECT_EQ(shown.back(), "");
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_NE(shown[i], shown[i - 1]) << "only real changes are told";
}

TEST_F(SessionViewModelTest, CancellingMidStreamLeavesTheRecordAsItWas)
{
    auto gate = std::make_shared<ScriptGate>();
    ModelScript script =
        ModelScript::pieces({"We could meet on Thursday afternoon.\n", "At the office, with everyone "});
    script.steps.push_back(ScriptedStep::stall(gate));
    script.steps.push_back(ScriptedStep::piece("there."));
    loader.book().add(script);

    auto record = polishedTake();
    // The record is turned into a timed-out fallback first, so the test can check that every saved
    // field, the reason included, survives the cancel.
    record->recordPolish(PolishOutcome::fellBack(takeTranscript, R::timedOut), "old.gguf", Style::message());
    context().save();
    SessionViewModel model(record, engines());
    model.startRepolish(preferences, {}, Style::magic(), context());
    ASSERT_TRUE(waitUntil([&] { return !model.polishingTokens().empty(); }, "the first streamed tokens"));
    // Cancels the view model's task while the engine is stalled at the gate.
    model.polishTask().cancel();
    ASSERT_TRUE(waitUntil([&] { return model.polishTask().isFinished(); }, "the polish to end"));

    EXPECT_EQ(record->polishedText(), takeTranscript);
    EXPECT_EQ(record->editedText(), takeTranscript);
    EXPECT_EQ(record->polishFallbackReason(), "timedOut");
    EXPECT_EQ(record->styleID(), "message");
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(model.isPolishing());
    EXPECT_EQ(model.polishingTokens(), "");
    // The engine's run is not ours to stop; what it still sends changes nothing.
    EXPECT_TRUE(localService->isPolishing());
    // Letting the engine finish must not write its late output into the record.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !localService->isPolishing(); }, "the polish service to go idle"));
    EXPECT_EQ(record->editedText(), takeTranscript);
}

TEST_F(SessionViewModelTest, APaneClosedMidStreamRecordsNothing)
{
    auto gate = std::make_shared<ScriptGate>();
    ModelScript script =
        ModelScript::pieces({"We could meet on Thursday afternoon.\n", "At the office, with everyone "});
    script.steps.push_back(ScriptedStep::stall(gate));
    loader.book().add(script);

    auto record = polishedTake();
    // Held by pointer so that the test can destroy the model mid-stream, as a closed pane would.
    auto model = std::make_unique<SessionViewModel>(record, engines());
    model->startRepolish(preferences, {}, Style::magic(), context());
    ASSERT_TRUE(waitUntil([&] { return !model->polishingTokens().empty(); }, "the first streamed tokens"));
    // A copy of the task is kept so it can still be waited on after the model is gone. The test
    // expects it to end as cancelled.
    const auto task = model->polishTask();
    model.reset();
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }, "the polish to end"));
    EXPECT_TRUE(task.isCancelled());
    expectEarlierPolish(*record);
    // Even after the engine finishes, the record keeps the earlier polish.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !localService->isPolishing(); }, "the polish service to go idle"));
    expectEarlierPolish(*record);
}

TEST_F(SessionViewModelTest, ANewerRepolishKeepsItsStateWhenTheCancelledOneWindsDown)
{
    auto gate = std::make_shared<ScriptGate>();
    // The loader hands out scripts in the order they were added: the first run stalls at gate and
    // the second at secondGate.
    ModelScript first = ModelScript::pieces({"First rewrite of the take.\n", "It goes on and on and on "});
    first.steps.push_back(ScriptedStep::stall(gate));
    loader.book().add(first);
    auto secondGate = std::make_shared<ScriptGate>();
    ModelScript second =
        ModelScript::pieces({"We could meet on Thursday afternoon.\n", "At the office, with everyone "});
    second.steps.push_back(ScriptedStep::stall(secondGate));
    second.steps.push_back(ScriptedStep::piece("there."));
    loader.book().add(second);

    auto record = polishedTake();
    SessionViewModel model(record, engines());
    model.startRepolish(preferences, {}, Style::magic(), context());
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }, "the first polish to reach the gate"));
    const auto firstTask = model.polishTask();
    // Starting again while the first run is stalled cancels it. The checks below need the model to
    // stay polishing with the second run's tokens.
    model.startRepolish(preferences, {}, Style::magic(), context());
    ASSERT_TRUE(waitUntil([&] { return firstTask.isFinished() && secondGate->isWaiting(); },
                          "the first polish to end and the second to reach its gate"));
    EXPECT_TRUE(firstTask.isCancelled());
    EXPECT_TRUE(model.isPolishing()) << "the cancelled run does not end the newer one";
    ASSERT_TRUE(
        waitUntil([&] { return model.polishingTokens().starts_with("We could meet on Thursday afternoon.\nAt"); },
                  "the second polish's tokens"));

    // Only the second run's rewrite is recorded.
    secondGate->open();
    ASSERT_TRUE(waitUntil([&] { return model.polishTask().isFinished(); }, "the polish to end"));
    EXPECT_EQ(record->editedText(), "We could meet on Thursday afternoon.\nAt the office, with everyone there.");
    EXPECT_FALSE(model.isPolishing());
}

TEST_F(SessionViewModelTest, DictionaryPassesAroundTheRewriteCountNoHits)
{
    // "crelix" matches the before-pass entry and "Thursday" the after-pass one, while "zorblat"
    // matches nothing.
    const std::string stored = "we deploy the crelix build on thursday afternoon";
    auto before = entry("crelix", "Krellix", true);
    auto after = entry("Thursday", "Thu", false);
    auto unmatched = entry("zorblat", "Zorblat", true);
    // The re-polish below passes no Style, so the current Style is expected to be recorded.
    preferences->setCurrentStyle("email");

    auto record = polishedTake(stored);
    SessionViewModel model(record, engines());
    // The rewrite changed the protected word back; it is put back before the checks and the after pass.
    loader.book().add(ModelScript::pieces({"We deploy the Crelix build on Thursday afternoon."}));
    repolish(model, std::nullopt, {unmatched, before, after});
    // The rewrite's "Crelix" ends as "Krellix", and the after pass turns "Thursday" into "Thu".
    EXPECT_EQ(record->polishedText(), "We deploy the Krellix build on Thu afternoon.");
    EXPECT_EQ(record->editedText(), record->polishedText());
    EXPECT_EQ(record->styleID(), "email") << "the current Style, through the roster";
    EXPECT_EQ(record->rawTranscript(), stored);
    // Re-polishing a stored take leaves every entry's hit count at zero and its last-match time
    // unset.
    for (const auto& e : {before, after, unmatched}) {
        EXPECT_EQ(e->hitCount().value_or(0), 0);
        EXPECT_EQ(e->lastMatchedAt(), std::nullopt);
    }
    const auto prompts = loader.book().prompts();
    ASSERT_EQ(prompts.size(), 1u);
    // The prompt shows the before pass applied to the stored text, while "thursday" is still
    // lowercase and unreplaced.
    EXPECT_EQ(prompts[0].lookupText, "we deploy the Krellix build on thursday afternoon");

    // Without a current Style the default one serves.
    preferences->setCurrentStyle(std::nullopt);
    preferences->setDefaultStyle("plain");
    loader.book().add(ModelScript::pieces({"We deploy the Krellix build on Thursday afternoon."}));
    repolish(model, std::nullopt, {unmatched, before, after});
    EXPECT_EQ(record->styleID(), "plain");
}

TEST_F(SessionViewModelTest, OutcomesWithoutARunStillTakeTheAfterPass)
{
    auto after = entry("thursday", "Thu", false);

    // Takes never polished: the corrected transcript becomes their text.
    const std::string tooLong = std::string(40000, 'x') + " thursday";
    auto overflowed = saveTake(tooLong);
    SessionViewModel overflowModel(overflowed, engines());
    repolish(overflowModel, Style::magic(), {after});
    EXPECT_EQ(overflowed->polishFallbackReason(), "overflow");
    EXPECT_EQ(overflowed->polishedText(), std::string(40000, 'x') + " Thu");
    EXPECT_EQ(overflowed->editedText(), overflowed->polishedText());
    EXPECT_EQ(overflowed->polishModelID(), "m.gguf");

    // With no model selected, the fallback reason and its detail are recorded, and the after pass
    // still corrects the stored transcript.
    preferences->setSelectedPolishModelID(std::nullopt);
    auto noModel = saveTake(takeTranscript);
    SessionViewModel noModelModel(noModel, engines());
    repolish(noModelModel, Style::magic(), {after});
    EXPECT_EQ(noModel->polishFallbackReason(), "engineUnavailable");
    EXPECT_EQ(noModel->polishFallbackDetail(), "Pick a polish model on the Models screen to polish your dictations.");
    EXPECT_EQ(noModel->editedText(), "so we could meet on Thu afternoon at the office");
    EXPECT_FALSE(noModelModel.isPolishing());
    // A start count of 0 shows that neither take reached the model, and the after-pass entry still
    // counts no hit.
    EXPECT_EQ(loader.book().started(), 0);
    EXPECT_EQ(after->hitCount().value_or(0), 0);
}

TEST_F(SessionViewModelTest, AFallbackKeepsTheEarlierPolishAndRecordsWhy)
{
    auto after = entry("thursday", "Thu", false);
    // A script whose start fails, for the engine-failed case.
    ModelScript failed;
    failed.startFailure = "prompt too long";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        R reason;
        std::optional<std::string> detail;
    };
    // The first case's rewrite holds only a zero-width space between the tags, which counts as
    // empty output.
    const std::vector<Case> cases{
        {"refused rewrite", [&] { loader.book().add(ModelScript::pieces({"<transcript>\u200B</transcript>"})); },
         R::emptyOutput, std::nullopt},
        {"engine failed", [&] { loader.book().add(failed); }, R::engineUnavailable,
         "The polish engine stopped before it answered. Check it on the Models screen."},
        {"no polish model", [&] { preferences->setSelectedPolishModelID(std::nullopt); }, R::engineUnavailable,
         "Pick a polish model on the Models screen to polish your dictations."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored each round because the last case clears the model.
        preferences->setSelectedPolishModelID("m.gguf");
        c.arrange();
        auto record = polishedTake();
        SessionViewModel model(record, engines());
        repolish(model, Style::email(), {after});
        EXPECT_EQ(record->polishedText(), "An earlier polish.");
        EXPECT_EQ(record->editedText(), "An earlier polish.");
        EXPECT_EQ(record->polishModelID(), "old.gguf");
        EXPECT_EQ(record->styleID(), "message");
        EXPECT_EQ(record->styleName(), Style::message().displayName);
        EXPECT_EQ(record->polishDidFallBack(), false) << "still shown as the earlier polish";
        // The reason is stored by its raw name, while the text, model and Style stay those of the
        // earlier polish.
        EXPECT_EQ(record->polishFallbackReason(), std::string(toRaw(c.reason)));
        EXPECT_EQ(record->polishFallbackDetail(), c.detail);
        EXPECT_FALSE(context().hasChanges()) << "saved";
        // The encoded history still carries the earlier polish.
        EXPECT_NE(encodePolishHistory({record}).find("An earlier polish."), std::string::npos);
    }
}

TEST_F(SessionViewModelTest, OnDeviceEngineAndTheTinyModel)
{
    preferences->setPolishProvider("apple");
    // The on-device provider with a scripted model: its rewrite is recorded under that provider's
    // model id.
    useScriptedOnDeviceModel({"We could meet on Thursday afternoon at the office."});
    auto onDevice = polishedTake();
    SessionViewModel onDeviceModel(onDevice, engines());
    repolish(onDeviceModel);
    EXPECT_EQ(onDevice->editedText(), "We could meet on Thursday afternoon at the office.");
    EXPECT_EQ(onDevice->polishDidFallBack(), false);
    EXPECT_EQ(onDevice->polishModelID(), "apple-foundation-model");

    preferences->setPolishProvider("local");
    // The tiny real model's output cannot be scripted, so the record may hold either an accepted
    // rewrite or the transcript.
    preferences->setSelectedPolishModelID(tinyModelID);
    useTinyModel();
    auto tiny = saveTake(takeTranscript);
    SessionViewModel tinyModel(tiny, engines());
    repolish(tinyModel);
    expectAcceptedOrTranscript(*tiny, takeTranscript);
    EXPECT_EQ(tiny->polishModelID(), tinyModelID);
    EXPECT_FALSE(tinyModel.isPolishing());
}

} // namespace
} // namespace parlane
