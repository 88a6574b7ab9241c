/*
 * Tests how SettingsViewModel creates and finds the single preferences row, writes engine choices
 * into it, and releases services through SettingsServices. ServiceSpy supplies the four release
 * callbacks, records the name of each one called, and can record the row's speech provider at the
 * moment of each call. The tests drive a choice through select or a setter, wait until its task
 * ends, then check both the calls and the row. reopen closes and reopens the store file, so later
 * reads show what was saved rather than what sits in memory. The last test wires in the
 * application's real services in place of the spy.
 */
#include "app/SettingsViewModel.h"

#include "catalog/ModelRegistry.h"
#include "dictation/TranscriptionService.h"
#include "model/CustomStyle.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "support/platform/async/ManualClock.h"
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "platform/async/TaskHandle.h"
#include "platform/store/ModelContainer.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishService.h"
#include "polish/TranscriptNormalizer.h"
#include "support/Started.h"
#include "support/TempDir.h"
#include "support/polish/OwnPolishSwitches.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace parlane;
using parlane::platform::ModelContainer;
using parlane::testing::Started;
using parlane::testing::TempDir;
using parlane::testing::waitUntil;

namespace {

// Records which services the view model called, in order, and what the record held when each ran.
struct ServiceSpy {
    // Callback names in the order the view model awaited them.
    std::vector<std::string> calls;
    // The watched row's sttProvider at each call, or "-" when it has none; this is what shows that
    // the row was written before a service was awaited.
    std::vector<std::string> providerAtUnload;
    // Points at a test's own shared_ptr rather than at the row, so the test can reset that pointer
    // and stop the recording by setting this back to null.
    std::shared_ptr<UserPreferences>* watched = nullptr;

    SettingsServices services()
    {
        SettingsServices s;
        // Captures this, so the spy must outlive every SettingsServices it hands out. The record
        // is made when the task body runs, before the name is appended.
        auto waiter = [this](std::string name) -> QCoro::Task<void> {
            if (watched && *watched)
                providerAtUnload.push_back((*watched)->sttProvider().value_or("-"));
            calls.push_back(name);
            co_return;
        };
        // Each callback differs only in the name it records, so one lambda serves all four.
        s.unloadTranscription = [waiter] { return waiter("unloadTranscription"); };
        s.unloadPolish = [waiter] { return waiter("unloadPolish"); };
        s.releaseSystemPolishSession = [waiter] { return waiter("releaseSystemPolishSession"); };
        s.releaseNormalizer = [waiter] { return waiter("releaseNormalizer"); };
        return s;
    }
};

// Builds an engine with just an id, a role and the built-in flag, which are the fields these tests
// vary.
Engine engine(std::string id, EngineRole role, bool builtIn = false)
{
    Engine e;
    e.id = std::move(id);
    e.role = role;
    e.isBuiltIn = builtIn;
    return e;
}

class SettingsViewModelTest : public ::testing::Test {
protected:
    TempDir dir;
    // Kept behind a unique_ptr so that reopen can destroy the container and make a new one on the
    // same file.
    std::unique_ptr<ModelContainer> store = std::make_unique<ModelContainer>(recordSchema(), dir / "default.store");
    platform::ModelContext& context() { return store->mainContext(); }
    ServiceSpy spy;

    void reopen()
    {
        // The old container is destroyed before the new one opens the file, so the two are never
        // open at the same time.
        store.reset();
        store = std::make_unique<ModelContainer>(recordSchema(), dir / "default.store");
    }
};

} // namespace

TEST_F(SettingsViewModelTest, LoadOrCreateMakesOneDefaultRowThatOthersFind)
{
    SettingsViewModel first(spy.services());
    QSignalSpy changed(&first, &SettingsViewModel::preferencesChanged);
    // No row exists until loadOrCreate runs.
    EXPECT_FALSE(first.preferences());
    first.loadOrCreate(context());
    ASSERT_TRUE(first.preferences());
    // Creating the row emits preferencesChanged exactly once.
    EXPECT_EQ(changed.count(), 1);

    // Reopening means the fields below come from the saved file.
    reopen();
    auto rows = context().fetch<UserPreferences>();
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = *rows[0];
    EXPECT_EQ(row.sttProvider(), "local");
    EXPECT_EQ(row.polishProvider(), "local");
    EXPECT_EQ(row.defaultLanguage(), "en-US");
    EXPECT_TRUE(row.polishEnabled());
    EXPECT_TRUE(row.autoStartPolish());
    EXPECT_EQ(row.autoPaste(), true);
    EXPECT_EQ(row.defaultStyle(), "magic");
    EXPECT_EQ(row.hasSeenStyleCoachMark(), false);
    // The speech model id defaults to an empty string, while the polish model id stays unset.
    EXPECT_EQ(row.selectedSTTModelID(), "");
    EXPECT_FALSE(row.selectedPolishModelID());
    EXPECT_FALSE(row.onboardingCompleted());
    // These six options are left unset rather than set to false.
    for (const auto& field : {row.trimSilence(), row.stopOnSilence(), row.alwaysCopyToClipboard(),
                              row.keepOriginalTranscript(), row.showInMenuBar(), row.playSound()})
        EXPECT_FALSE(field.has_value());

    SettingsViewModel second(spy.services());
    second.loadOrCreate(context());
    // The second view model receives the same object that the fetch returned, and no duplicate row
    // is made.
    EXPECT_EQ(second.preferences(), rows[0]);
    EXPECT_EQ(context().fetch<UserPreferences>().size(), 1u);

    QSignalSpy secondChanged(&second, &SettingsViewModel::preferencesChanged);
    // Setting the row it already holds, and then loading with a row already present, emits
    // nothing.
    second.setPreferences(rows[0]);
    second.loadOrCreate(context());
    EXPECT_EQ(secondChanged.count(), 0);
    // Only the first null is a change, so two calls give exactly one signal.
    second.setPreferences(nullptr);
    second.setPreferences(nullptr);
    EXPECT_EQ(secondChanged.count(), 1);
}

TEST_F(SettingsViewModelTest, SelectingEnginesWritesTheRowAndReleasesOnlyTheirServices)
{
    SettingsViewModel model(spy.services());
    model.loadOrCreate(context());
    auto prefs = model.preferences();
    spy.watched = &prefs;
    // The preset speech model id shows that switching to the system transcriber leaves it in
    // place.
    prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    context().save();

    Started toApple(model.select(engine("apple-speech", EngineRole::transcription, true), context()));
    ASSERT_TRUE(waitUntil([&] { return toApple.ended(); }, "the switch to the system transcriber"));
    toApple.get();
    // A built-in transcription engine sets the provider to "apple" and leaves the speech model id
    // unchanged.
    EXPECT_EQ(prefs->sttProvider(), "apple");
    EXPECT_EQ(prefs->selectedSTTModelID(), "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(spy.calls, std::vector<std::string>{"unloadTranscription"});
    // The write comes before the wait.
    EXPECT_EQ(spy.providerAtUnload, std::vector<std::string>{"apple"});

    spy.calls.clear();
    spy.providerAtUnload.clear();
    // A transcription engine that is not built in sets the provider to "local" and stores its id
    // as the speech model.
    Started toLocal(model.select(engine("parakeet-tdt-0.6b-v2", EngineRole::transcription), context()));
    ASSERT_TRUE(waitUntil([&] { return toLocal.ended(); }, "the switch to the local transcriber"));
    toLocal.get();
    EXPECT_EQ(prefs->sttProvider(), "local");
    EXPECT_EQ(prefs->selectedSTTModelID(), "parakeet-tdt-0.6b-v2");
    EXPECT_EQ(spy.calls, std::vector<std::string>{"unloadTranscription"});
    EXPECT_EQ(spy.providerAtUnload, std::vector<std::string>{"local"});

    spy.calls.clear();
    Started toLocalPolish(model.select(engine("qwen3-1.7b", EngineRole::polish), context()));
    ASSERT_TRUE(waitUntil([&] { return toLocalPolish.ended(); }, "the switch to the local polish model"));
    toLocalPolish.get();
    EXPECT_EQ(prefs->polishProvider(), "local");
    EXPECT_EQ(prefs->selectedPolishModelID(), "qwen3-1.7b");
    EXPECT_EQ(spy.calls, std::vector<std::string>{"unloadPolish"});

    spy.calls.clear();
    // Choosing the built-in polish engine unloads the local model and then releases the system
    // session, keeping the local polish model id.
    Started toApplePolish(model.select(engine("apple-intelligence", EngineRole::polish, true), context()));
    ASSERT_TRUE(waitUntil([&] { return toApplePolish.ended(); }, "the switch to the system polish model"));
    toApplePolish.get();
    EXPECT_EQ(prefs->polishProvider(), "apple");
    EXPECT_EQ(prefs->selectedPolishModelID(), "qwen3-1.7b");
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"unloadPolish", "releaseSystemPolishSession"}));

    spy.calls.clear();
    // A normalisation engine releases no service.
    Started toNormalizer(model.select(engine("normalizer", EngineRole::normalization), context()));
    ASSERT_TRUE(waitUntil([&] { return toNormalizer.ended(); }, "the normaliser choice"));
    toNormalizer.get();
    EXPECT_TRUE(spy.calls.empty());

    // Every choice was saved.
    spy.watched = nullptr;
    // Both references to the row are dropped before the store is closed.
    prefs.reset();
    model.setPreferences(nullptr);
    reopen();
    auto rows = context().fetch<UserPreferences>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->sttProvider(), "local");
    EXPECT_EQ(rows[0]->selectedSTTModelID(), "parakeet-tdt-0.6b-v2");
    EXPECT_EQ(rows[0]->polishProvider(), "apple");
    EXPECT_EQ(rows[0]->selectedPolishModelID(), "qwen3-1.7b");
}

TEST_F(SettingsViewModelTest, WithoutARowTheServicesStillReleaseAndNothingIsWritten)
{
    SettingsViewModel model(spy.services());
    Started toApple(model.select(engine("apple-speech", EngineRole::transcription, true), context()));
    ASSERT_TRUE(waitUntil([&] { return toApple.ended(); }, "the switch to the system transcriber"));
    toApple.get();
    Started sttModel(model.setSTTModel("parakeet-tdt-0.6b-v3", context()));
    ASSERT_TRUE(waitUntil([&] { return sttModel.ended(); }, "the speech model choice"));
    sttModel.get();
    Started polishProvider(model.setPolishProvider(PolishProvider::apple, context()));
    ASSERT_TRUE(waitUntil([&] { return polishProvider.ended(); }, "the polish provider choice"));
    polishProvider.get();
    Started polishModel(model.setPolishModel("qwen3-1.7b", context()));
    ASSERT_TRUE(waitUntil([&] { return polishModel.ended(); }, "the polish model choice"));
    polishModel.get();
    // One entry per step in order: the system transcriber and the speech model each unload
    // transcription, the apple polish provider unloads polish and releases the session, and the
    // polish model unloads polish.
    EXPECT_EQ(spy.calls,
              (std::vector<std::string>{"unloadTranscription", "unloadTranscription", "unloadPolish",
                                        "releaseSystemPolishSession", "unloadPolish"}));
    // Without loadOrCreate the setters never insert a row.
    EXPECT_TRUE(context().fetch<UserPreferences>().empty());
}

TEST_F(SettingsViewModelTest, ClearNormalizeBeforePolishTurnsOffOnlyStylesThatHadItOn)
{
    std::vector<std::shared_ptr<CustomStyle>> styles;
    // Four styles holding true, unset, false and true, with ids style-0 to style-3 and creation
    // times of 1000 to 1003 seconds. The expected list at the end assumes fetchCustomStyles
    // returns them in this order.
    for (std::optional<bool> value :
         {std::optional<bool>(true), std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        auto style = std::make_shared<CustomStyle>("style-" + std::to_string(styles.size()), "Style",
                                                   platform::TimePoint(std::chrono::seconds(1000 + styles.size())));
        style->setNormalizeBeforePolish(value);
        context().insert(style);
        styles.push_back(style);
    }
    context().save();

    SettingsViewModel model(spy.services());
    Started cleared(model.clearNormalizeBeforePolish(context()));
    ASSERT_TRUE(waitUntil([&] { return cleared.ended(); }, "the Styles to be cleared"));
    cleared.get();
    // The normaliser is released once, whatever number of styles changed.
    EXPECT_EQ(spy.calls, std::vector<std::string>{"releaseNormalizer"});
    // The test's references are dropped before the store is reopened.
    styles.clear();
    reopen();
    std::vector<std::optional<bool>> values;
    for (const auto& style : StyleRoster::fetchCustomStyles(context()))
        values.push_back(style->normalizeBeforePolish());
    // Only the two styles that held true become false; the unset style stays unset.
    EXPECT_EQ(values, (std::vector<std::optional<bool>>{false, std::nullopt, false, false}));

    // No custom Styles: the normaliser is still released.
    TempDir other;
    // A second store in its own folder, holding no styles.
    ModelContainer empty(recordSchema(), other / "default.store");
    spy.calls.clear();
    Started clearedEmpty(model.clearNormalizeBeforePolish(empty.mainContext()));
    ASSERT_TRUE(waitUntil([&] { return clearedEmpty.ended(); }, "the empty store to be cleared"));
    clearedEmpty.get();
    EXPECT_EQ(spy.calls, std::vector<std::string>{"releaseNormalizer"});
}

TEST_F(SettingsViewModelTest, TheApplicationsServicesAreTheOnesReleased)
{
    TempDir folders;
    // Transcription uses a steady clock; the polish services and the idle task use the manual
    // clock.
    platform::SystemClock steadyClock;
    TranscriptionService transcription(steadyClock, platform::Library{folders.path()});
    platform::ManualClock clock;
    SystemEngines systemEngines;
    ModelRegistry registry({folders.path(), folders / "Application Support", folders / "resources"}, systemEngines);
    PolishEngineRouter router;
    parlane::testing::OwnPolishSwitches polishSwitches;
    PolishService polish(registry, clock, LocalPolishModelLoader::llama(), router, polishSwitches.switches,
                         polishSwitches.timingLog, polishSwitches.languages);
    TranscriptNormalizer normalizer;
    auto idle = [&clock](std::stop_token token) -> QCoro::Task<void> { co_await clock.sleep(300.0, token); };
    normalizer.idleUnloadTask = platform::spawn(idle);
    // A copy of the handle is kept so its cancellation can be checked after the normaliser clears
    // its own field.
    const auto pending = *normalizer.idleUnloadTask;
    ApplePolishService apple(std::make_shared<platform::ScriptedLanguageModel>(), clock, router,
                             polishSwitches.timingLog, polishSwitches.languages);
    // Prewarming first gives the system polish service a session that the switch can release.
    Started prewarmed(apple.prewarm(Style::defaultStyle()));
    EXPECT_TRUE(waitUntil([&] { return prewarmed.ended(); }, "the system model prewarm"));
    prewarmed.get();
    EXPECT_TRUE(apple.hasPrewarmedSession());

    SettingsViewModel model(SettingsServices::application(transcription, polish, apple, normalizer));
    model.loadOrCreate(context());
    Started toApple(model.select(engine("apple-speech", EngineRole::transcription, true), context()));
    EXPECT_TRUE(waitUntil([&] { return toApple.ended(); }, "the switch to the system transcriber"));
    toApple.get();
    Started toLocalPolish(model.select(engine("qwen3-1.7b", EngineRole::polish), context()));
    EXPECT_TRUE(waitUntil([&] { return toLocalPolish.ended(); }, "the switch to the local polish model"));
    toLocalPolish.get();
    Started toApplePolish(model.select(engine("apple-intelligence", EngineRole::polish, true), context()));
    EXPECT_TRUE(waitUntil([&] { return toApplePolish.ended(); }, "the switch to the system polish model"));
    toApplePolish.get();
    Started cleared(model.clearNormalizeBeforePolish(context()));
    EXPECT_TRUE(waitUntil([&] { return cleared.ended(); }, "the Styles to be cleared"));
    cleared.get();
    // Each real service ends up emptied: no transcription model, no local polish model, no warm
    // session, a cancelled idle task and no normaliser client.
    EXPECT_FALSE(transcription.currentModelID());
    EXPECT_FALSE(polish.model());
    EXPECT_FALSE(apple.hasPrewarmedSession()) << "the system model's warm session is released too";
    EXPECT_TRUE(pending.isCancelled());
    EXPECT_FALSE(normalizer.idleUnloadTask);
    EXPECT_FALSE(normalizer.client);
    EXPECT_EQ(model.preferences()->sttProvider(), "apple");
    EXPECT_EQ(model.preferences()->polishProvider(), "apple");
}
