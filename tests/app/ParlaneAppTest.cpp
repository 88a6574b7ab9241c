/*
 * Builds a full `ParlaneApp` over a temporary Library and home folder, with fake clipboard, keys,
 * system settings and web opener, a manual clock and a headless hotkey kit. Most tests then call
 * `runLaunchChain` and read back the results: the stored preferences row, whether the onboarding
 * sheet is shown, the warm-ups recorded by `prewarmLocal`, the "[ParlaneApp]" output lines and the
 * files made in the Library. Warm-ups wait on the manual clock, so tests advance it to let them
 * fire. The usage reconciliation runs on a worker, so the fixture's destructor waits for workers
 * and the main queue to go idle. Two tests spawn a child process for the clipboard and lock cases.
 */
#include "app/CommandLine.h"
#include "app/LaunchChain.h"
#include "app/OrphanSweep.h"
#include "app/ParlaneApp.h"
#include "app/SingleInstance.h"
#include "app/StudioWindow.h"

#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/KeyBind.h"
#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/AudioRecorder.h"
#include "model/ContainerMigration.h"
#include "model/DictationSession.h"
#include "model/PendingTakeJournal.h"
#include "model/PersistenceBootstrap.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "platform/async/MainThread.h"
#include "support/platform/async/ManualClock.h"
#include "platform/async/Worker.h"
#include "support/platform/audio/FakeAudioInput.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/clipboard/X11Clipboard.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Folders.h"
#include "platform/files/Resources.h"
#include "platform/files/UserFolders.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/log/LogCapture.h"
#include "support/platform/speech/ScriptedSpeechTranscriber.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"
#include "platform/workspace/SystemSettings.h"
#include "support/platform/workspace/FakeSystemSettings.h"
#include "support/ChildTest.h"
#include "support/FileModes.h"
#include "support/MainLoop.h"
#include "support/TestMachine.h"
#include "support/FileFixture.h"
#include "support/WaitUntil.h"
#include "support/TempDir.h"
#include "support/app/QuietUpdates.h"
#include "support/platform/RecordingWebAddressOpener.h"
#include "support/dictation/TakePanelDouble.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace parlane;
using parlane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// A machine with a Library folder and a home folder of its own, its defaults, a headless key kit and the
// manual clock.
class ParlaneAppTest : public ::testing::Test {
protected:
    // What a test's application cancelled when it went (the usage reconciliation's read aside) winds down on the
    // main loop once its worker is done: let it, so that nothing is left suspended.
    ~ParlaneAppTest() override
    {
        // If the application went before its worker finished, that work would still be queued.
        // Waiting here keeps it from running into the next test.
        EXPECT_TRUE(parlane::testing::waitUntil([] { return platform::workersIdle() && platform::mainQueueIdle(); },
                                                "the cancelled work to wind down"));
    }

    // On the fixture's Library folder unless given another.
    std::unique_ptr<ParlaneApp> makeApp(platform::Environment environment = {},
                                        std::optional<platform::Library> in = std::nullopt,
                                        platform::Clipboard* onClipboard = nullptr)
    {
        // The three empty `{}` slots take the services' defaults. A clipboard passed in replaces
        // the fake one, for the X11 test.
        const AppServices appServices{registry,     store,        behaviors, quietUpdates.updates,
                                      coordinator,  kit,          onClipboard ? *onClipboard : clipboard, {},
                                      {},           {},           keys,      systemSettings,
                                      webAddresses, studioWindow, tasks,     permissions,
                                      resources,    userFolders};
        auto app = std::make_unique<ParlaneApp>(environment, in.value_or(folders), defaults, appServices, clock);
        // Key binds are wired to the idle take commands, so they have handlers without a real
        // take.
        app->installKeyBinds(take.commands, {});
        return app;
    }
    LaunchChainServices services()
    {
        LaunchChainServices result;
        result.arguments = arguments;
        // Warm-ups are only recorded, never run.
        result.prewarmLocal = [this](const std::string& id) { prewarmed.push_back(id); };
        return result;
    }
    std::shared_ptr<UserPreferences> addPreferences(ParlaneApp& app, const std::function<void(UserPreferences&)>& set)
    {
        auto preferences = std::make_shared<UserPreferences>();
        set(*preferences);
        // The row is saved at once, so the launch chain fetches it like a stored one.
        app.sharedModelContainer().mainContext().insert(preferences);
        app.sharedModelContainer().mainContext().save();
        return preferences;
    }
    std::vector<std::string> appLines() const
    {
        std::vector<std::string> lines;
        for (const auto& line : capture.standardOutputLines())
            if (line.starts_with("[ParlaneApp]"))
                lines.push_back(line);
        return lines;
    }

    parlane::testing::TempDir library;
    const platform::Library folders{library.path()};
    const platform::Resources resources{library / "resources"};
    parlane::testing::TempDir home;
    const platform::UserFolders userFolders{home.path(), home / ".config", std::nullopt};
    // The application reads the home folder handed to it, never the process's.
    parlane::testing::TempDir elsewhere;
    // HOME is pointed at a third folder, so anything read from the process's home would miss the
    // fixture's files.
    parlane::testing::ScopedEnv homeVariable{"HOME", elsewhere.path().c_str()};
    platform::UserDefaults defaults{platform::kBundleIdentifier, home / "app.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
    platform::ManualClock clock;
    SystemEngines systemEngines;
    ModelRegistry registry{ModelRegistry::platformLocations(folders, resources), systemEngines};
    ModelDownloadService downloads{registry, clock};
    ModelStoreViewModel store{downloads, nullptr, parlane::testing::testMachine(), clock};
    BehaviorSettings behaviors;
    parlane::testing::QuietUpdates quietUpdates;
    RecordingCoordinator coordinator;
    platform::FakeClipboard clipboard;
    platform::FakeKeyPoster keys;
    platform::FakeSystemSettings systemSettings;
    parlane::testing::RecordingWebAddressOpener webAddresses;
    StudioWindow studioWindow;
    platform::TaskScope tasks;
    // As on a machine without an input device.
    Permissions permissions{Permissions::answering([] { return false; })};
    parlane::testing::IdleTakeCommands take;
    platform::LogCapture capture;
    QStringList arguments{QStringLiteral("parlane")};
    std::vector<std::string> prewarmed;
};

TEST_F(ParlaneAppTest, TestHostTouchesNothingAndOnlyOpensTheSheetWhenAsked)
{
    bool flagWritten = false;
    // This catches any write of the migration flag, even one later removed.
    QObject::connect(&defaults, &platform::UserDefaults::changed, [&](const QString& key) {
        flagWritten = flagWritten || key == QString::fromLatin1(ContainerMigration::kMigrationDidRunKey);
    });
    // `PARLANE_UI_TEST` makes a test host: it neither migrates nor opens the file store, and runs
    // in memory.
    const auto app = makeApp({{"PARLANE_UI_TEST", "1"}});
    EXPECT_EQ(capture.standardOutputLines(),
              (std::vector<std::string>{
                  "[ContainerMigration] test host \u2014 not migrating",
                  "[PersistenceBootstrap] test host \u2014 running in memory, not touching the store"}));
    EXPECT_FALSE(app->sharedModelContainer().file().has_value());
    EXPECT_FALSE(flagWritten);
    EXPECT_FALSE(defaults.object(ContainerMigration::kMigrationDidRunKey));

    runLaunchChain(*app, services());
    // The test host opens the sheet only when `kOpenOnboardingArgument` is given.
    EXPECT_FALSE(app->showOnboarding().get()) << "without the argument nothing happens";
    arguments << QString::fromLatin1(kOpenOnboardingArgument);
    runLaunchChain(*app, services());
    EXPECT_TRUE(app->showOnboarding().get());
    // Five seconds on the clock would fire any delayed step, yet no preferences row appears.
    clock.advance(5.0);
    EXPECT_EQ(app->sharedModelContainer().mainContext().fetchCount<UserPreferences>(), 0) << "no step ran";
    EXPECT_TRUE(appLines().empty());
    // Any file or folder made in the Library fails the test.
    for (const auto& entry : fs::recursive_directory_iterator(library.path()))
        ADD_FAILURE() << "made in the Library folder: " << entry.path();
}

TEST_F(ParlaneAppTest, BootstrapCarriesTheOldStoreOnceAndOpensTheLibraryStore)
{
    // The old store sits in the sandbox container under the home folder. The current one sits
    // under the Library.
    const auto old = ContainerMigration::Layout::sandboxContainer(home.path(), platform::kBundleIdentifier);
    const auto current = ContainerMigration::Layout::current(library.path(), platform::kBundleIdentifier);
    {
        // An old store with one take in it.
        fs::create_directories(old.store.parent_path());
        platform::ModelContainer oldStore(recordSchema(), old.store);
        oldStore.mainContext().insert(
            std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 3.0,
                                               std::nullopt, "hello", "", "Hello.", "parakeet", std::nullopt, "en",
                                               std::vector<std::string>{}, false));
        oldStore.mainContext().save();
    }
    {
        const auto first = makeApp();
        EXPECT_EQ(first->sharedModelContainer().file(), current.store);
        EXPECT_EQ(first->sharedModelContainer().mainContext().fetchCount<DictationSession>(), 1);
        EXPECT_TRUE(defaults.boolForKey(ContainerMigration::kMigrationDidRunKey));
        // The migration moves the store and its one take, then sets the flag.
        EXPECT_FALSE(fs::exists(old.store));
    }
    capture.clear();
    const auto second = makeApp();
    EXPECT_EQ(second->sharedModelContainer().file(), current.store);
    EXPECT_EQ(second->sharedModelContainer().mainContext().fetchCount<DictationSession>(), 1);
    // The second start finds the flag and must not move anything again.
    for (const auto& line : capture.standardOutputLines())
        EXPECT_FALSE(line.starts_with("[ContainerMigration] moved")) << line;
    EXPECT_EQ(current.store.filename(), "default.store");
}

TEST_F(ParlaneAppTest, FreshStoreGetsTheDefaultRowAndTheSheetWithoutWarmUp)
{
    const auto app = makeApp();
    runLaunchChain(*app, services());
    auto& context = app->sharedModelContainer().mainContext();
    ASSERT_EQ(context.fetchCount<UserPreferences>(), 1);
    EXPECT_FALSE(context.hasChanges()) << "the new row is saved";
    const auto row = fetchPreferences(context);
    // A fresh row has no speech model, polishing on, en-US, the local provider, the "magic"
    // default style and onboarding not done, so the sheet opens.
    EXPECT_EQ(row->selectedSTTModelID(), "");
    EXPECT_FALSE(row->selectedPolishModelID());
    EXPECT_TRUE(row->polishEnabled());
    EXPECT_TRUE(row->autoStartPolish());
    EXPECT_EQ(row->defaultLanguage(), "en-US");
    EXPECT_FALSE(row->onboardingCompleted());
    EXPECT_EQ(row->sttProviderChoice(), STTProvider::local);
    EXPECT_EQ(row->defaultStyleID().rawValue, "magic");
    EXPECT_FALSE(row->currentStyleID());
    EXPECT_TRUE(app->showOnboarding().get());
    clock.advance(2.0);
    // With no model selected, there is nothing to warm, even after 2 s.
    EXPECT_TRUE(prewarmed.empty());

    // Again: the row is not made twice.
    runLaunchChain(*app, services());
    EXPECT_EQ(context.fetchCount<UserPreferences>(), 1);
}

TEST_F(ParlaneAppTest, OnboardingDecisionAndWarmUpFollowTheStoredEngine)
{
    struct Case {
        const char* name;
        const char* provider;
        const char* modelID;
        bool completed;
        bool systemAvailable;
        bool sheet;
        // The system's transcriber is made with the application: only a local model is warmed.
        std::vector<std::string> prewarmed;
    };
    // In these cases the sheet opens only when no engine is ready and onboarding is not complete.
    // A row with a local model skips it. So does the "apple" provider when the system transcriber
    // can serve, and so does a completed row even without a model.
    const Case cases[] = {
        {"local with a model", "local", "parakeet-tdt-0.6b-v3", false, false, false, {"parakeet-tdt-0.6b-v3"}},
        {"apple on Linux", "apple", "", false, false, true, {}},
        {"apple where the system can transcribe", "apple", "", false, true, false, {}},
        {"completed without a model", "local", "", true, false, false, {}},
        {"local without a model", "local", "", false, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prewarmed.clear();
        // The system's transcriber as the application was given it: Linux's own, or a scripted one that can serve.
        systemEngines.transcriber = c.systemAvailable ? std::make_shared<platform::ScriptedSpeechTranscriber>()
                                                      : platform::SpeechTranscriber::makeSystem();
        // Each case gets its own Library, so every app starts with an empty store.
        parlane::testing::TempDir caseLibrary;
        const auto app = makeApp({}, platform::Library{caseLibrary.path()});
        addPreferences(*app, [&](UserPreferences& row) {
            row.setSttProvider(c.provider);
            row.setSelectedSTTModelID(c.modelID);
            row.setOnboardingCompleted(c.completed);
        });
        runLaunchChain(*app, services());
        EXPECT_EQ(app->showOnboarding().get(), c.sheet);
        // The warm-up waits one second. It has not fired at 0.99 s and has fired by 1.01 s.
        clock.advance(0.99);
        EXPECT_TRUE(prewarmed.empty());
        clock.advance(0.02);
        EXPECT_EQ(prewarmed, c.prewarmed);
    }
}

TEST_F(ParlaneAppTest, ChainReportsWhatItChanged)
{
    const auto app = makeApp();
    const fs::path models = registry.modelsDirectory();
    // Files on disk for retired models, neither of which is selected yet.
    writeFile(models / "qwen3-1.7b-q8", "x");
    writeFile(models / "s1-mini-q4km" / "weights.gguf", "x");
    addPreferences(*app, [](UserPreferences& row) { row.setOnboardingCompleted(true); });

    // No selection moved: nothing about retired files, even with some on disk.
    runLaunchChain(*app, services());
    // The first run sets the sweep flag. Since no selection moved and nothing was removed, it
    // prints nothing.
    EXPECT_TRUE(appLines().empty());

    capture.clear();
    fetchPreferences(app->sharedModelContainer())->setSelectedPolishModelID("qwen3-1.7b-q8");
    app->sharedModelContainer().mainContext().save();
    // Removing the flag makes the next run's sweep a first sweep again, so both UUID-named files
    // go.
    defaults.remove(kOrphanSweepDidRunKey);
    const fs::path recordings = AudioRecorder::recordingsFolderURL(folders);
    writeFile(recordings / (platform::Uuid::random().toString() + ".wav"), "x");
    writeFile(recordings / (platform::Uuid::random().toString() + ".wav"), "x");
    app->sharedModelContainer().mainContext().insert(
        std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 3.0,
                                           std::nullopt, "hello there", "", "Hello there.", "parakeet", std::nullopt,
                                           "en", std::vector<std::string>{}, false));
    app->sharedModelContainer().mainContext().save();

    runLaunchChain(*app, services());
    // The history is read on a worker; the ledger's line comes once it is back.
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return !app->reconciling(); }, "the usage reconciliation to end"));
    // Selecting "qwen3-1.7b-q8" makes the chain migrate that retired selection. The lines show the
    // report's order: retired models migrated, retired files on disk, orphaned recordings removed,
    // then the usage ledger raised to the one take's day.
    EXPECT_EQ(appLines(),
              (std::vector<std::string>{
                  "[ParlaneApp] retired models migrated: qwen3-1.7b-q8",
                  "[ParlaneApp] retired model files still on disk: qwen3-1.7b-q8, s1-mini-q4km",
                  "[ParlaneApp] orphaned recordings removed: 2",
                  "[ParlaneApp] usage ledger raised to match history: 1 days",
              }));
    EXPECT_TRUE(fs::exists(models / "qwen3-1.7b-q8")) << "retired files are only reported";
}

TEST_F(ParlaneAppTest, ALaterLaunchRemovesTheRecordingOfATakeKilledMidWay)
{
    // The first launch sets the sweep flag, so the second one runs a later sweep. It removes the
    // file no take names.
    runLaunchChain(*makeApp(), services());
    // The process was killed while a take was transcribing: its recording stayed behind.
    const fs::path left = AudioRecorder::recordingsFolderURL(folders) / (platform::Uuid::random().toString() + ".wav");
    writeFile(left, "x");
    capture.clear();

    runLaunchChain(*makeApp(), services());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(appLines(), std::vector<std::string>{"[ParlaneApp] orphaned recordings removed: 1"});
}

TEST_F(ParlaneAppTest, WhatItMakesIsTheUsersAloneWhateverTheUmask)
{
    using parlane::testing::modeOf;
    // A loose umask of 022 would leave new files readable by others unless the code sets modes
    // itself.
    parlane::testing::ScopedUmask loose(022);
    fs::permissions(library.path(), fs::perms(0755)); // the user chose to share this folder
    ASSERT_TRUE(platform::openDefaultLogFile(folders));
    SingleInstance instance(library.path(), std::nullopt);
    ASSERT_EQ(instance.start(), SingleInstance::Role::primary);
    platform::UserDefaults standard(platform::kBundleIdentifier, folders);
    standard.set("some.key", true);
    const auto app = makeApp();
    runLaunchChain(*app, services());
    auto input = std::make_shared<platform::FakeAudioInput>(
        platform::AudioFormat{48000, 1, platform::SampleFormat::float32, true});
    const auto inUse = std::make_shared<RecordingsInUse>();
    AudioRecorder recorder([input] { return input; }, std::make_shared<platform::UnknownAudioDeviceInfo>(), clock,
                           folders, inUse);
    const fs::path recording = recorder.start();
    recorder.stop();
    // Calling `stagingDirectory` makes the registry's staging folder, so its mode is checked too.
    registry.stagingDirectory();
    platform::Logger::closeLogFile();

    std::set<std::string> seen;
    // Every folder under the Library must be 0700 and every file 0600.
    for (const auto& entry : fs::recursive_directory_iterator(library.path())) {
        const auto relative = fs::relative(entry.path(), library.path()).string();
        seen.insert(relative);
        if (entry.is_directory()) {
            EXPECT_EQ(modeOf(entry.path()), 0700) << relative;
        } else if (entry.is_regular_file()) {
            EXPECT_EQ(modeOf(entry.path()), 0600) << relative;
        }
    }
    // These paths must exist, so the mode check covered the store, preferences, log, lock, a
    // recording and the pending-take journal.
    for (const fs::path& made :
         {fs::path("Application Support/default.store"), fs::path("Preferences"), fs::path("Logs/Parlane/parlane.log"),
          fs::path(SingleInstance::kLockFileName), fs::relative(recording, library.path()),
          fs::relative(PendingTakeJournal::fileBeside(PersistenceBootstrap::storeURL(folders)), library.path())})
        EXPECT_TRUE(seen.contains(made.string())) << made;
    EXPECT_EQ(modeOf(library.path()), 0755) << "a folder the user chose keeps its mode";
}

TEST_F(ParlaneAppTest, AStoreDefaultsAndLogOpenToOthersAreClosedToThem)
{
    // The files as an older version left them.
    const fs::path store = PersistenceBootstrap::storeURL(folders);
    {
        fs::create_directories(store.parent_path());
        platform::ModelContainer older(recordSchema(), store);
    }
    const fs::path preferences = library.path() / "Preferences" / (std::string(platform::kBundleIdentifier) + ".plist");
    const fs::path log = library.path() / "Logs/Parlane/parlane.log";
    writeFile(preferences, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    writeFile(log, "x");
    writeFile(store.string() + "-wal", "");
    writeFile(store.string() + "-shm", "");
    const std::vector<fs::path> files{store, store.string() + "-wal", store.string() + "-shm", preferences, log};
    // Every file starts readable by others, at 0644.
    for (const auto& file : files)
        fs::permissions(file, fs::perms(0644));

    ASSERT_TRUE(platform::openDefaultLogFile(folders));
    platform::UserDefaults standard(platform::kBundleIdentifier, folders);
    // Opening the log, the defaults and the app tightens each file to 0600 and logs its old mode.
    const auto app = makeApp();
    platform::Logger::closeLogFile();
    for (const auto& file : files) {
        EXPECT_EQ(parlane::testing::modeOf(file), 0600) << file;
        EXPECT_TRUE(capture.contains(file.string() + " could be read by other users (mode 0644); it is now 0600"))
            << file;
    }
}

TEST_F(ParlaneAppTest, ATakeWaitingToBeSavedWhenTheProcessEndedIsSavedAtTheNextStart)
{
    {
        const auto app = makeApp();
        auto& context = app->sharedModelContainer().mainContext();
        // The store refuses every save, so `save` throws while the take is still waiting.
        context.injectFailure(platform::StoreOperation::save); // a full disk
        context.insert(std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(),
                                                          1.0, std::nullopt, "said", "", "Said.", "parakeet",
                                                          std::nullopt, "en", std::vector<std::string>{}, false));
        EXPECT_THROW(context.save(), platform::StoreError);
        // The take is written to the journal beside the store, and the test waits for that file to
        // hold one take.
        ASSERT_TRUE(parlane::testing::waitUntil(
            [this] {
                const auto kept =
                    PendingTakeJournal::read(PendingTakeJournal::fileBeside(PersistenceBootstrap::storeURL(folders)));
                return kept && kept->takes.size() == 1;
            },
            "the take to be kept beside the store"));
    } // ends without a save that finds room
    // The next start reads the journal and saves the take into the store, leaving no unsaved
    // changes.
    const auto app = makeApp();
    EXPECT_EQ(app->sharedModelContainer().mainContext().fetchCount<DictationSession>(), 1);
    EXPECT_FALSE(app->sharedModelContainer().mainContext().hasChanges());
}

TEST_F(ParlaneAppTest, EachRunStartsItsOwnWarmUpAndTheApplicationEndsThem)
{
    auto app = makeApp();
    addPreferences(*app, [](UserPreferences& row) { row.setSelectedSTTModelID("parakeet-tdt-0.6b-v3"); });
    // Each run schedules its own warm-up. With a second between them, both fire.
    runLaunchChain(*app, services());
    clock.advance(1.0);
    runLaunchChain(*app, services());
    clock.advance(1.0);
    EXPECT_EQ(prewarmed, (std::vector<std::string>{"parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3"}));

    // A warm-up still waiting when the application goes does nothing.
    runLaunchChain(*app, services());
    // The third run's warm-up is still waiting. Destroying the app cancels it, so advancing the
    // clock adds nothing.
    EXPECT_EQ(app->runningWarmUps(), 1u);
    app.reset();
    clock.advance(2.0);
    EXPECT_EQ(prewarmed.size(), 2u);
}

TEST_F(ParlaneAppTest, EveryKeyBindGetsItsHandlerAndTheInTakeOnesWaitForATake)
{
    const auto app = makeApp();
    // Every key bind gets one connection. The in-take binds stay disabled until a take runs.
    EXPECT_EQ(app->keyBinds().connections.size(), KeyBind::all().size());
    for (const auto& bind : KeyBind::inTake())
        EXPECT_FALSE(kit.isEnabled(bind.name)) << bind.id();
}

// The child of the test below: the application's clipboard on the X server holds a text when the user quits, and
// the process ends after the quit, as the program's does.
TEST_F(ParlaneAppTest, DISABLED_QuitsWithATextOnTheClipboard)
{
    // The test runs only as a child of the next test, with its own X display.
    platform::X11Clipboard onX11;
    ASSERT_TRUE(onX11.connected());
    const auto app = makeApp({{"PARLANE_UI_TEST", "1"}}, std::nullopt, &onX11);
    const char* text = std::getenv("PARLANE_CHILD_TEXT");
    ASSERT_NE(text, nullptr);
    onX11.setText(text);
    // Quitting from inside the main loop must end it with status 0 while the clipboard holds the
    // text.
    EXPECT_EQ(parlane::testing::runMainLoop([&] { app->quitApplication(); }), 0);
}

// On a desktop whose clipboard manager saves only when asked, what the user was told is on the clipboard is still
// there after Quit (Ctrl+Q, the tray's Quit and the session's end all take it) has ended the process.
TEST_F(ParlaneAppTest, TheClipboardsTextOutlivesTheQuitWhenAClipboardManagerRuns)
{
    parlane::testing::X11TestClient other;
    if (!other.connected())
        GTEST_SKIP() << "no X display";
    // A peer process plays the clipboard manager. It reports "saved" with the text it took and
    // "took over" once it owns the clipboard.
    parlane::testing::X11Peer keeper("clipboard-keeper");
    ASSERT_TRUE(keeper.started());
    parlane::testing::ChildTest child("ParlaneAppTest.DISABLED_QuitsWithATextOnTheClipboard",
                                      {{"PARLANE_TEST_OWN_DISPLAY", std::nullopt},
                                       {"PARLANE_CHILD_TEXT", "Your words, kept"}});
    ASSERT_TRUE(child.endsWithSuccess()) << child.output();
    EXPECT_EQ(keeper.waitFor("saved", 60000), "saved Your words, kept");
    EXPECT_EQ(keeper.waitFor("took over", 60000), "took over");
    // A third process reads the clipboard after the child has gone and must get the same text.
    parlane::testing::X11Peer reader("reader");
    ASSERT_TRUE(reader.started());
    EXPECT_EQ(reader.ask("read", "read", 60000), "read Your words, kept");
}

TEST(PreferredPlatformPlugin, X11InAWaylandSessionUnlessTheUserChoseAPlatform)
{
    struct Case {
        platform::Environment environment;
        std::optional<std::string> plugin;
    };
    // Inside a Wayland session, detected by `XDG_SESSION_TYPE` or `WAYLAND_DISPLAY`, the xcb
    // plugin is chosen unless `QT_QPA_PLATFORM` names one. Otherwise no plugin is forced.
    const Case cases[] = {
        {{{"XDG_SESSION_TYPE", "wayland"}}, "xcb"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "xcb"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"QT_QPA_PLATFORM", "wayland"}}, std::nullopt},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredPlatformPlugin(c.environment), c.plugin);
}

TEST_F(ParlaneAppTest, LaunchArgumentChangesNothingOutsideATestHost)
{
    // Outside a test host the argument is ignored, so a completed row keeps the sheet shut.
    arguments << QString::fromLatin1(kOpenOnboardingArgument);
    const auto app = makeApp();
    addPreferences(*app, [](UserPreferences& row) { row.setOnboardingCompleted(true); });
    runLaunchChain(*app, services());
    EXPECT_FALSE(app->showOnboarding().get());
}

} // namespace
