/*
 * Tests OnboardingModel against a real store file in a temporary folder and a ModelStoreViewModel
 * whose engine catalogue the fixture sets directly. The model works out readiness and the polish
 * choice from the store, the chosen engine and the UserPreferences row. It emits changed on each
 * update and closeRequested when skip or finish runs, and writes the row on skip, finish and
 * saving the transcription choice. reread() opens a second container on the same file, so the
 * assertions see only what was actually saved, not the main context's memory. The file also covers
 * resetOnboarding and how prepare() behaves when the model is destroyed during its microphone
 * wait.
 */
#include "app/OnboardingModel.h"
#include "app/OnboardingReset.h"

#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/RecordingCoordinator.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/async/Continuation.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/TaskHandle.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "support/platform/speech/ScriptedSpeechTranscriber.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"
#include "platform/workspace/SystemSettings.h"
#include "support/platform/workspace/FakeSystemSettings.h"
#include "support/TempDir.h"
#include "support/TestMachine.h"
#include "support/WaitUntil.h"
#include "support/dictation/OwnHotKeyKit.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace parlane;
using parlane::testing::TempDir;
using State = EngineInstallState;

namespace {

// Every engine gets a size of 1'200'000'000 bytes. Only "parakeet" gets a display name different
// from its id, and an engine with an unavailable reason is not usable.
Engine catalogEngine(std::string id, EngineRole role, bool builtIn = false, std::optional<std::string> unavailable = {})
{
    Engine e;
    e.id = std::move(id);
    e.role = role;
    e.isBuiltIn = builtIn;
    e.displayName = e.id == "parakeet" ? "Parakeet" : e.id;
    e.sizeBytes = 1'200'000'000;
    e.unavailableReason = std::move(unavailable);
    return e;
}

// A real store file and a model store whose catalogue the test sets.
class OnboardingModelTest : public ::testing::Test {
protected:
    // The catalogue has one downloadable transcription engine, two local polish sizes and two
    // built-ins that both carry unavailable reasons, so no built-in is usable unless a test
    // replaces the list.
    OnboardingModelTest()
    {
        store.setEngines(
            {catalogEngine("parakeet", EngineRole::transcription),
             catalogEngine("apple-speech", EngineRole::transcription, true, "Needs macOS 26."),
             catalogEngine("qwen3-1.7b-q4km", EngineRole::polish), catalogEngine("qwen3-4b-q4km", EngineRole::polish),
             catalogEngine("apple-foundation-model", EngineRole::polish, true, "Needs Apple Intelligence.")});
    }

    // Inserts and saves a fresh row so it exists in the file; tests that need no record simply
    // never call it.
    std::shared_ptr<UserPreferences> addPreferences()
    {
        auto row = std::make_shared<UserPreferences>();
        context().insert(row);
        context().save();
        return row;
    }
    // The record as a fresh container reads it from the file.
    std::shared_ptr<UserPreferences> reread()
    {
        // A separate container on the same file sees only saved data. It returns nullptr when the
        // file holds no row and the first row otherwise.
        ModelContainer other(recordSchema(), dir / "default.store");
        auto rows = other.mainContext().fetch<UserPreferences>();
        return rows.empty() ? nullptr : rows.front();
    }
    platform::ModelContext& context() { return container.mainContext(); }

    TempDir dir;
    // reread opens this same path, so the two must stay in step.
    platform::ModelContainer container{recordSchema(), dir / "default.store"};
    SystemEngines systemEngines;
    // All three registry folders live under the temporary folder. The store is given no speech
    // models, so only the engines the tests set are seen.
    ModelRegistry registry{{dir / "Library", dir / "Application Support", dir / "resources"}, systemEngines};
    platform::ManualClock clock;
    ModelDownloadService downloads{registry, clock};
    ModelStoreViewModel store{downloads, nullptr, parlane::testing::testMachine(), clock};
    parlane::testing::OwnHotKeyKit hotKeys;
    RecordingCoordinator coordinator;
    platform::FakeKeyPoster keys;
    platform::FakeSystemSettings settings;
    // As on a machine without an input device.
    Permissions permissions{Permissions::answering([] { return false; })};
    // Declared last, because it takes the context, store, hot keys, coordinator and permissions
    // built above it.
    OnboardingModel model{context(), store, hotKeys.kit, coordinator,
                          OnboardingServices::application(permissions, keys, settings, systemEngines.transcriber)};

    using ModelContainer = platform::ModelContainer;
};

} // namespace

// Nothing is chosen at first, so readiness is checking, and the initial engine is "parakeet"
// because the built-in transcriber is unavailable here. Choosing the same engine twice emits
// changed once, and each store publication afterwards emits again. Choosing a polish model leaves
// no chosen engine, so readiness falls back to checking.
TEST_F(OnboardingModelTest, ReadinessFollowsTheChosenEngineAndTheStore)
{
    QSignalSpy changes(&model, &OnboardingModel::changed);
    EXPECT_EQ(model.readiness(), EngineReadiness::checking);
    EXPECT_EQ(model.continueReason(), "Checking which speech engines this computer has…");
    EXPECT_EQ(model.initialEngineID(), "parakeet") << "the system transcriber is unavailable here";

    model.setEngineID("parakeet");
    model.setEngineID("parakeet");
    EXPECT_EQ(changes.count(), 1) << "an equal value is silent";
    EXPECT_EQ(model.readiness(), EngineReadiness::needsDownload);
    EXPECT_EQ(model.continueReason(),
              "Press Download on the Transcription row — Parlane needs Parakeet to hear you.");

    store.insertDownloadingID("parakeet");
    EXPECT_EQ(model.readiness(), EngineReadiness::downloading);
    store.removeDownloadingID("parakeet");
    store.storeFailure("parakeet", "Offline.");
    EXPECT_EQ(model.readiness(), EngineReadiness::downloadFailed);
    store.removeFailure("parakeet");
    store.setInstalledIDs({"parakeet"});
    EXPECT_EQ(model.readiness(), EngineReadiness::ready);
    EXPECT_EQ(model.continueReason(), std::nullopt);
    // Six is one emission from setEngineID plus five store calls: insert downloading, remove
    // downloading, store failure, remove failure and set installed.
    EXPECT_EQ(changes.count(), 6) << "every publication of the store reaches the sheet";

    // A polish id is not a transcription engine, so it leaves no chosen engine.
    model.setEngineID("qwen3-1.7b-q4km");
    EXPECT_EQ(model.chosenEngine(), std::nullopt) << "only a transcription engine can be chosen";
    EXPECT_EQ(model.readiness(), EngineReadiness::checking);
}

// The row's changes are not saved here; the model reads the same in-memory row from the main
// context. An "apple" provider with an unavailable built-in falls back to the installed local
// model, and polishing off gives none with the exact-words detail.
TEST_F(OnboardingModelTest, PolishChoiceUsesTheStoreAndTheRecord)
{
    EXPECT_EQ(model.polishChoice(), PolishChoice::none()) << "nothing installed";
    store.setInstalledIDs({"qwen3-1.7b-q4km"});
    EXPECT_EQ(model.polishChoice(), PolishChoice::local("qwen3-1.7b-q4km")) << "no record: polishing is on";
    auto row = addPreferences();
    row->setPolishProvider("apple");
    EXPECT_EQ(model.polishChoice(), PolishChoice::local("qwen3-1.7b-q4km"))
        << "the selected system model is unavailable here";
    row->setPolishEnabled(false);
    EXPECT_EQ(model.polishChoice(), PolishChoice::none());
    EXPECT_EQ(model.dictationBind().detail, "Record, then paste exactly what you said");
}

// Skipping marks onboarding done, turns on polishing with the only installed local model and
// leaves the automatic-polish switch as it was. The transcription provider becomes "apple" only
// when the system transcriber can run; otherwise it stays "local" with no model id.
TEST_F(OnboardingModelTest, SkipMarksDoneFallsBackToARunnableSystemTranscriberAndWritesThePolishChoice)
{
    struct Case {
        const char* platform;
        bool systemTranscriber;
        const char* provider; // stored after the skip
    };
    const std::vector<Case> cases{
        {"the system transcriber can run", true, "apple"},
        {"no system transcriber (Linux): no engine stays chosen", false, "local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        // Replaced per case before the skip; the provider the skip writes depends on whether this
        // transcriber reports itself available.
        auto transcriber = std::make_shared<platform::ScriptedSpeechTranscriber>();
        transcriber->available = c.systemTranscriber;
        systemEngines.transcriber = transcriber;
        store.setInstalledIDs({"qwen3-4b-q4km"});
        // The second case finds the first case's row, so every field is reset and saved instead of
        // adding a second row.
        auto row = fetchPreferences(context());
        if (!row)
            row = addPreferences();
        row->setOnboardingCompleted(false);
        row->setSttProvider("local");
        row->setSelectedSTTModelID("");
        row->setPolishEnabled(true);
        row->setAutoStartPolish(false);
        context().save();
        // A new spy per case, so each case expects exactly one close.
        QSignalSpy closes(&model, &OnboardingModel::closeRequested);

        model.skip();
        EXPECT_EQ(closes.count(), 1);
        auto saved = reread();
        ASSERT_TRUE(saved);
        EXPECT_TRUE(saved->onboardingCompleted()) << "onboarding does not open again at the next start";
        EXPECT_EQ(saved->sttProvider(), c.provider);
        EXPECT_EQ(saved->selectedSTTModelID(), "");
        EXPECT_TRUE(saved->polishEnabled());
        EXPECT_EQ(saved->polishProvider(), "local");
        EXPECT_EQ(saved->selectedPolishModelID(), "qwen3-4b-q4km");
        EXPECT_FALSE(saved->autoStartPolish()) << "the automatic-polish switch is not touched";
    }
}

// With "parakeet" chosen but nothing installed, the transcription fields stay as they were. No
// polish model is installed, so polishing is turned off.
TEST_F(OnboardingModelTest, SkipWithAChosenModelLeavesTranscriptionAlone)
{
    auto row = addPreferences();
    row->setSttProvider("local");
    row->setSelectedSTTModelID("parakeet");
    context().save();
    store.setInstalledIDs({});
    model.setEngineID("parakeet");
    model.skip();
    auto saved = reread();
    EXPECT_TRUE(saved->onboardingCompleted());
    EXPECT_EQ(saved->sttProvider(), "local");
    EXPECT_EQ(saved->selectedSTTModelID(), "parakeet");
    EXPECT_FALSE(saved->polishEnabled()) << "no usable polish engine: polishing goes off";
}

// Writing happens only while the engine reads as ready. Uninstalled writes nothing, and installed
// with the language still checking also writes nothing. Once ready, it writes "local" with
// "parakeet". A usable built-in writes the "apple" provider and leaves the stored model id
// untouched.
TEST_F(OnboardingModelTest, TranscriptionChoiceIsWrittenOnlyWhileReady)
{
    auto row = addPreferences();
    row->setSttProvider("apple");
    context().save();
    model.setEngineID("parakeet");
    model.saveTranscriptionChoice();
    EXPECT_EQ(reread()->sttProvider(), "apple") << "not installed yet";

    store.setInstalledIDs({"parakeet"});
    model.setLanguage(OnboardingFlow::Language::checking());
    model.saveTranscriptionChoice();
    EXPECT_EQ(reread()->sttProvider(), "apple") << "still checking";

    model.setLanguage(OnboardingFlow::Language::ready());
    model.saveTranscriptionChoice();
    EXPECT_EQ(reread()->sttProvider(), "local");
    EXPECT_EQ(reread()->selectedSTTModelID(), "parakeet");

    // A usable built-in transcriber (the scripted backend's) writes the system provider.
    store.setEngines({catalogEngine("parakeet", EngineRole::transcription),
                      catalogEngine("apple-speech", EngineRole::transcription, true)});
    model.setEngineID("apple-speech");
    model.saveTranscriptionChoice();
    EXPECT_EQ(reread()->sttProvider(), "apple");
    EXPECT_EQ(reread()->selectedSTTModelID(), "parakeet");
}

// With polishing already off, finishing writes the transcription choice and the done flag but
// leaves the automatic-polish switch, the polish model and the Style as stored.
TEST_F(OnboardingModelTest, FinishWithPolishingOffWritesOnlyTheSwitchAndMarksDone)
{
    store.setInstalledIDs({"parakeet"});
    auto row = addPreferences();
    row->setPolishEnabled(false);
    row->setAutoStartPolish(true);
    row->setSelectedPolishModelID("qwen3-4b-q4km");
    row->setCurrentStyle("formal");
    context().save();
    model.setEngineID("parakeet");
    QSignalSpy closes(&model, &OnboardingModel::closeRequested);

    model.finish();
    EXPECT_EQ(closes.count(), 1);
    auto saved = reread();
    EXPECT_TRUE(saved->onboardingCompleted());
    EXPECT_EQ(saved->sttProvider(), "local");
    EXPECT_EQ(saved->selectedSTTModelID(), "parakeet");
    EXPECT_FALSE(saved->polishEnabled());
    EXPECT_TRUE(saved->autoStartPolish());
    EXPECT_EQ(saved->selectedPolishModelID(), "qwen3-4b-q4km");
    EXPECT_EQ(saved->currentStyle(), "formal");
}

// Without a row, skip and finish still close the sheet, giving two closes, while reset adds none
// and no row is created. With saving failing, finish closes a third time and sets the flag in
// memory only, so the file still reads not completed. With fetching failing, skip closes a fourth
// time.
TEST_F(OnboardingModelTest, WithoutARecordOrWithAFailingStoreNothingIsWrittenAndTheSheetStillCloses)
{
    store.setInstalledIDs({"parakeet", "qwen3-1.7b-q4km"});
    model.setEngineID("parakeet");
    QSignalSpy closes(&model, &OnboardingModel::closeRequested);
    model.skip();
    model.finish();
    resetOnboarding(context());
    EXPECT_EQ(closes.count(), 2);
    EXPECT_EQ(reread(), nullptr);
    EXPECT_EQ(context().fetch<UserPreferences>().size(), 0u) << "no record is made";

    auto row = addPreferences();
    context().injectFailure(platform::StoreOperation::save);
    model.finish();
    EXPECT_EQ(closes.count(), 3);
    EXPECT_TRUE(row->onboardingCompleted()) << "the value stays in memory";
    EXPECT_FALSE(reread()->onboardingCompleted());
    // Cleared so the save failure does not carry into the fetch case.
    context().clearInjectedFailures();

    context().injectFailure(platform::StoreOperation::fetch);
    model.skip();
    resetOnboarding(context());
    EXPECT_EQ(closes.count(), 4);
    context().clearInjectedFailures();
}

// Only the done flag turns false; the stored transcription provider and polish switch come back
// unchanged from the file.
TEST_F(OnboardingModelTest, ResetClearsOnlyTheFlag)
{
    auto row = addPreferences();
    row->setOnboardingCompleted(true);
    row->setSttProvider("apple");
    row->setPolishEnabled(false);
    context().save();
    resetOnboarding(context());
    auto saved = reread();
    EXPECT_FALSE(saved->onboardingCompleted());
    EXPECT_EQ(saved->sttProvider(), "apple");
    EXPECT_FALSE(saved->polishEnabled());
}

// The sheet may go while the model waits for the microphone's answer: when it comes, the model's preparation ends
// without touching the model (no service of it is read, nothing is published). Beside it, the same road with the
// model still there reads on.
TEST_F(OnboardingModelTest, AModelGoneWhileItWaitsTouchesNothingOfItselfWhenTheAnswerComes)
{
    using Access = MicrophonePermission::Access;
    // The microphone service suspends on a continuation the test keeps, and accessibilityTrusted
    // only counts its calls. A count of one proves the model read on after the answer, and zero
    // proves it touched nothing once destroyed.
    for (const bool goes : {false, true}) {
        SCOPED_TRACE(goes ? "the model goes during the wait" : "the model stays");
        std::vector<platform::Continuation<Access>> answers;
        int readsAfterTheWait = 0;
        OnboardingServices services;
        services.microphoneAccess = [&answers]() -> QCoro::Task<Access> {
            auto awaiter = platform::withContinuation<Access>(
                [&answers](platform::Continuation<Access> answer) { answers.push_back(answer); });
            co_return co_await awaiter;
        };
        services.accessibilityTrusted = [&readsAfterTheWait] {
            ++readsAfterTheWait;
            return true;
        };
        auto sheet = std::make_unique<OnboardingModel>(context(), store, hotKeys.kit, coordinator, services);
        // The task calls prepare on the sheet while it still exists; the lambda holds the pointer
        // by reference.
        const auto preparing = platform::spawn([&sheet](std::stop_token) { return sheet->prepare(); });
        // Exactly one pending answer shows prepare is suspended on the microphone question.
        ASSERT_EQ(answers.size(), 1u);
        if (goes)
            sheet.reset();
        // Resuming with granted lets the suspended preparation go on, whether or not the sheet
        // still exists.
        answers.front().resume(Access::granted);
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return preparing.isFinished(); }, "the preparation to end"));
        EXPECT_EQ(readsAfterTheWait, goes ? 0 : 1);
        // Only a surviving sheet is read: its stored access and its prepared steps show the
        // preparation finished normally.
        if (!goes) {
            EXPECT_EQ(sheet->microphoneAccess(), Access::granted);
            EXPECT_TRUE(sheet->steps().has_value());
        }
    }
}
