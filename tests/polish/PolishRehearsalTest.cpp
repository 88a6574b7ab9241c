// The Style preview's plan and rehearsal: which engine may run the sample, and how its output is read and judged.
#include "polish/PolishRehearsal.h"

#include "model/UserPreferences.h"
#include "platform/async/TaskHandle.h"
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "platform/language/Cld2LanguageRecognizer.h"
#include "polish/ApplePolishService.h"
#include "support/Started.h"
#include "support/polish/ScriptedLocalPolish.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

using platform::ScriptedLanguageModel;
using platform::SystemLanguageModel;
using Reason = PolishFallbackReason;
using testing::ModelScript;
using testing::polishingStyle;
using testing::previewRewrite;
using testing::previewSample;
using testing::ScriptGate;
using testing::Started;
using testing::waitUntil;

// Refusal text for a plan whose resolved provider is the on-device one while the registry has no
// on-device model.
const std::string kOnDeviceMissing = "Apple Intelligence doesn't run here: this system has no on-device language "
                                     "model. Switch the polish engine to a local model on the Models screen.";

// Builds a refused plan; the engine is absent when the refusal comes before any engine is
// resolved.
PolishRehearsal::Plan refused(std::string_view message, std::optional<ResolvedPolishEngine> engine = std::nullopt)
{
    return {PolishRehearsal::Plan::Refused{std::string(message), std::move(engine)}};
}

// Builds a ready plan from the trimmed sample and the engine that will run it.
PolishRehearsal::Plan ready(std::string sample, ResolvedPolishEngine engine)
{
    return {PolishRehearsal::Ready{std::move(sample), std::move(engine)}};
}

// A whitespace-only sample is refused with the same message for each built-in Style and for an
// on-device Style, with or without preferences and with nothing installed. This shows the check
// runs before verbatim handling and engine resolution.
TEST(PolishRehearsalPlan, ABlankSampleIsRefusedForEveryStyleBeforeAnythingElse)
{
    UserPreferences prefs;
    prefs.setSelectedPolishModelID("m.gguf");
    testing::InstalledModelsRegistry registry(std::vector<std::string>{});
    std::vector<Style> styles = Style::builtIns();
    styles.push_back(polishingStyle({}, StyleEngine::apple));
    for (const Style& style : styles)
        for (const UserPreferences* record : {&prefs, static_cast<UserPreferences*>(nullptr)})
            EXPECT_EQ(PolishRehearsal::plan(style, " \n  \n\t", record, registry.registry()),
                      refused("Type something into YOU SAY to preview it."))
                << style.displayName;
}

TEST(PolishRehearsalPlan, EachRefusalAndReadyPlan)
{
    testing::InstalledModelsRegistry registry({"installed.gguf"});
    UserPreferences noModel; // local, no model chosen
    UserPreferences emptyModel;
    emptyModel.setSelectedPolishModelID("");
    UserPreferences chosen;
    chosen.setSelectedPolishModelID("m.gguf");
    UserPreferences onDevice;
    onDevice.setPolishProvider("apple");

    // Expected engines for the app default with no model, an empty id, and a chosen id; none of
    // them is a fallback.
    const ResolvedPolishEngine localNone{PolishProvider::local, std::nullopt, std::nullopt, false};
    const ResolvedPolishEngine localEmpty{PolishProvider::local, "", std::nullopt, false};
    const ResolvedPolishEngine localChosen{PolishProvider::local, "m.gguf", std::nullopt, false};
    const auto notInstalled = StyleEngine{PolishProvider::local, "not-installed"};
    const auto installed = StyleEngine{PolishProvider::local, "installed.gguf"};
    struct Case {
        const char* name;
        Style style;
        const UserPreferences* preferences;
        PolishRehearsal::Plan expected;
    };
    // The sample is trimmed before use. Verbatim needs no engine or preferences, and without
    // preferences a polishing Style is refused with no engine. An empty model id counts as chosen
    // and is ready. A Style model that is not installed falls back to the chosen default and keeps
    // the request, while an installed one is used even with no default model. An on-device engine
    // that cannot run is refused with the resolved engine attached.
    const Case cases[] = {
        {"verbatim without preferences", Style::verbatim(), nullptr, {PolishRehearsal::Plan::Verbatim{"Hello there."}}},
        {"verbatim with preferences", Style::verbatim(), &chosen, {PolishRehearsal::Plan::Verbatim{"Hello there."}}},
        {"no preferences record", polishingStyle(), nullptr, refused("No polish engine is configured yet.")},
        {"local default without a model", polishingStyle(), &noModel,
         refused("Pick a polish model on the Models screen to polish your dictations.", localNone)},
        {"empty model id is still an id", polishingStyle(), &emptyModel, ready("Hello there.", localEmpty)},
        {"app default", polishingStyle(), &chosen, ready("Hello there.", localChosen)},
        {"Style model not installed", polishingStyle({}, notInstalled), &chosen,
         ready("Hello there.", {PolishProvider::local, "m.gguf", notInstalled, true})},
        {"Style model installed", polishingStyle({}, installed), &noModel,
         ready("Hello there.", {PolishProvider::local, "installed.gguf", installed, false})},
        {"on-device Style falls back to an on-device default", polishingStyle({}, StyleEngine::apple), &onDevice,
         refused(kOnDeviceMissing,
                 ResolvedPolishEngine{PolishProvider::apple, std::nullopt, StyleEngine::apple, true})},
        {"on-device default", polishingStyle(), &onDevice,
         refused(kOnDeviceMissing, ResolvedPolishEngine{PolishProvider::apple, std::nullopt, std::nullopt, false})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PolishRehearsal::plan(c.style, "\n  Hello there. \n", c.preferences, registry.registry()), c.expected)
            << c.name;

    // A system whose on-device model runs.
    registry.systemEngines().languageModel = std::make_shared<ScriptedLanguageModel>();
    // The same on-device Style refused above is now ready without a fallback, because plan reads
    // the registry on each call.
    const auto withModel =
        PolishRehearsal::plan(polishingStyle({}, StyleEngine::apple), "Hi", &chosen, registry.registry());
    EXPECT_EQ(withModel, ready("Hi", {PolishProvider::apple, std::nullopt, StyleEngine::apple, false}));
}

// Builds a stream result from its text, an optional stop reason, an optional engine error, and
// whether the stream ended early.
PolishStreamResult streamOf(std::string text, std::optional<PolishStopReason> stop = std::nullopt,
                            std::optional<PolishEngineError> error = std::nullopt, bool incomplete = false)
{
    return {std::move(text), stop, std::move(error), incomplete};
}

// judge trims outer whitespace and the end marker, keeps allowed extras such as a greeting, and
// accepts the rest. A stop reason or an incomplete stream returns the original sample with the
// reason and the trimmed partial text. An engine error beats any text and fails with a message,
// and output that is empty after cleaning also fails. Output that is too short or uses other words
// than the sample keeps the sample, with the reason.
TEST(PolishRehearsalJudge, FailuresStopsChecksAndAcceptance)
{
    const Style greetings = polishingStyle({StyleAllowance::greetingSignOff});
    const std::string bananas = "Bananas grow in warm tropical countries far away.";
    struct Case {
        const char* name;
        PolishStreamResult stream;
        Style style;
        RehearsalOutcome expected;
    };
    const Case cases[] = {
        {"accepted, markers and ends cleaned", streamOf("  " + previewRewrite + "<|im_end|>\n"), polishingStyle(),
         RehearsalOutcome::finished(previewRewrite)},
        {"allowed greeting kept in the result", streamOf("Hi Sam,\n" + previewRewrite + "\nThanks"), greetings,
         RehearsalOutcome::finished("Hi Sam,\n" + previewRewrite + "\nThanks")},
        {"capped", streamOf("We could meet ", PolishStopReason::capped), polishingStyle(),
         RehearsalOutcome::finished(previewSample, Reason::truncated, "We could meet")},
        {"timed out with nothing", streamOf("", PolishStopReason::timedOut), polishingStyle(),
         RehearsalOutcome::finished(previewSample, Reason::timedOut, "")},
        {"cancelled", streamOf("We", PolishStopReason::cancelled), polishingStyle(),
         RehearsalOutcome::finished(previewSample, Reason::cancelled, "We")},
        {"incomplete", streamOf("We could\n", std::nullopt, std::nullopt, true), polishingStyle(),
         RehearsalOutcome::finished(previewSample, Reason::incompleteStream, "We could")},
        {"a failure wins over text", streamOf(previewRewrite, std::nullopt, PolishEngineError::modelMissing("x.gguf")),
         polishingStyle(),
         RehearsalOutcome::failed(
             "The polish model \u201Cx.gguf\u201D isn't installed. Download it on the Models screen.")},
        {"nothing usable", streamOf(" \n<|im_end|>"), polishingStyle(),
         RehearsalOutcome::failed("The polish engine returned nothing. Check the engine on the Models screen.")},
        {"too short", streamOf("Meet."), polishingStyle(),
         RehearsalOutcome::finished(previewSample, Reason::lengthFloor, "Meet.")},
        {"other words", streamOf(bananas), polishingStyle(),
         RehearsalOutcome::finished(previewSample, Reason::vocabOverlap, bananas)},
    };
    const platform::Cld2LanguageRecognizer languages;
    for (const auto& c : cases)
        EXPECT_EQ(PolishRehearsal::judge(c.stream, previewSample, c.style, languages), c.expected) << c.name;
}

// Runs a local rehearsal against a scripted local polish service and records each partial output
// shown while it streams.
class PolishRehearsalRun : public ::testing::Test {
protected:
    // The default stop token never requests a stop.
    RehearsalOutcome rehearse(const std::string& modelID, std::stop_token cancel = {})
    {
        PolishRehearsal::Ready ready{previewSample, {PolishProvider::local, modelID, std::nullopt, false}};
        auto task = PolishRehearsal::rehearse(ready, polishingStyle(),
                                              [this](const std::string& partial) { partials.push_back(partial); },
                                              cancel, {local.service.get(), nullptr});
        // Started runs the task; the fixture waits until it ends and then returns its outcome.
        Started rehearsed(std::move(task));
        EXPECT_TRUE(waitUntil([&] { return rehearsed.ended(); }, "the rehearsal"));
        return rehearsed.get();
    }

    testing::ScriptedLocalPolish local;
    std::vector<std::string> partials;
};

TEST_F(PolishRehearsalRun, ShowsTheGrowingOutputThenJudgesIt)
{
    // The script streams four pieces, the last of which is the end marker.
    local.loader.book().add(ModelScript::pieces({"We could meet on Thursday at noon\n", "and then walk over ",
                                                 "to the office together.", "<|im_end|>"}));
    EXPECT_EQ(rehearse("m.gguf"), RehearsalOutcome::finished("We could meet on Thursday at noon\nand then walk over "
                                                             "to the office together."));
    // Each partial must extend the previous one and be longer, so the display only grows; the last
    // partial already has the end marker removed.
    ASSERT_GE(partials.size(), 2u) << "the output shows as it grows";
    for (std::size_t i = 1; i < partials.size(); ++i)
        EXPECT_TRUE(partials[i].starts_with(partials[i - 1]) && partials[i].size() > partials[i - 1].size());
    EXPECT_EQ(partials.back(), "We could meet on Thursday at noon\nand then walk over to the office together.");
    // The rehearsal sends exactly one prompt to the model.
    EXPECT_EQ(local.loader.book().prompts().size(), 1u);
}

TEST_F(PolishRehearsalRun, AnEmptyModelIdReachesTheServiceAndShowsItsFailure)
{
    // The rehearsal does not reject an empty id, so it reaches the local service, whose
    // missing-model failure is shown with empty quotes; no partial appears.
    EXPECT_EQ(rehearse(""), RehearsalOutcome::failed("The polish model \u201C\u201D isn't installed. Download it on "
                                                     "the Models screen."));
    EXPECT_TRUE(partials.empty());
}

TEST_F(PolishRehearsalRun, ACancelledRehearsalGivesNothingAndLeavesTheEngineRunning)
{
    auto gate = std::make_shared<ScriptGate>();
    // The script streams a first piece and then stalls at a gate, so the engine is still busy when
    // the cancel arrives.
    local.loader.book().add(
        testing::stallingScript("We could meet on Thursday at noon,\nand then walk over to the office ", gate, "together."));

    std::stop_source cancel;
    PolishRehearsal::Ready ready{previewSample, {PolishProvider::local, "m.gguf", std::nullopt, false}};
    std::optional<RehearsalOutcome> outcome;
    // The coroutine captures by reference and stores the outcome, so the test can watch it while
    // the rehearsal is awaited on its own job.
    auto body = [&](std::stop_token) -> QCoro::Task<void> {
        auto task = PolishRehearsal::rehearse(ready, polishingStyle(),
                                              [this](const std::string& partial) { partials.push_back(partial); },
                                              cancel.get_token(), {local.service.get(), nullptr});
        outcome = co_await std::move(task);
    };
    auto job = platform::spawn(std::move(body));
    // Cancellation is requested only once one partial has been shown and the engine waits at the
    // gate, which fixes the partial count at one.
    ASSERT_TRUE(
        waitUntil([&] { return !partials.empty() && gate->isWaiting(); }, "partials with the engine at the gate"));
    cancel.request_stop();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, "the rehearsal's outcome"));
    // A cancelled rehearsal yields the nothing outcome, not a finished or failed one.
    EXPECT_EQ(outcome, RehearsalOutcome::nothing());
    EXPECT_EQ(partials.size(), 1u);
    EXPECT_TRUE(local.service->isPolishing()) << "the engine's run is not stopped by the reader going away";

    // Opening the gate lets the engine finish its run; the cancelled reader receives none of the
    // rest.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !local.service->isPolishing(); }, "the polish service to go idle"));
    EXPECT_EQ(partials.size(), 1u) << "nothing more is shown";
}

TEST_F(PolishRehearsalRun, TheOnDeviceEngineRunsThroughItsService)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    // Two scripted responses; both the last partial and the outcome equal the second.
    model->setScript({{"We could meet", std::nullopt, false}, {previewRewrite, std::nullopt, false}});
    platform::ManualClock clock;
    PolishEngineRouter router;
    std::optional<RehearsalOutcome> outcome;
    {
        testing::OwnPolishSwitches polishSwitches;
        ApplePolishService apple(model, clock, router, polishSwitches.timingLog, polishSwitches.languages);
        PolishRehearsal::Ready ready{previewSample, {PolishProvider::apple, std::nullopt, StyleEngine::apple, false}};
        // The same rehearse path, with only the on-device service supplied, drives the scripted
        // system model through that service.
        auto task = PolishRehearsal::rehearse(ready, polishingStyle(),
                                              [this](const std::string& partial) { partials.push_back(partial); }, {},
                                              {nullptr, &apple});
        Started rehearsed(std::move(task));
        EXPECT_TRUE(waitUntil([&] { return rehearsed.ended(); }, "the rehearsal"));
        if (rehearsed.ended())
            outcome = rehearsed.get();
    }
    // Runs work queued on the main queue before the checks.
    platform::drainMainQueue();
    EXPECT_EQ(outcome, RehearsalOutcome::finished(previewRewrite));
    EXPECT_EQ(partials.back(), previewRewrite);
    // Exactly one prompt reached the system model.
    EXPECT_EQ(model->prompts().size(), 1u);
}

} // namespace
} // namespace parlane
