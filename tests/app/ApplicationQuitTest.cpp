// Quitting with work under way, as a user does with a take still polishing and a model still downloading: the
// quit waits for both to wind down before the main loop ends, and nothing is left running or half-written.
#include "app/BehaviorSettings.h"
#include "app/ParlaneApp.h"
#include "app/StudioWindow.h"
#include "catalog/ManifestFixture.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelStoreViewModel.h"
#include "model/DictationSession.h"
#include "model/RecordSchema.h"
#include "platform/async/MainThread.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/Resources.h"
#include "platform/files/UserFolders.h"
#include "platform/workspace/SystemSettings.h"
#include "support/platform/workspace/FakeSystemSettings.h"
#include "support/BodyGate.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "support/TestMachine.h"
#include "support/WaitUntil.h"
#include "support/app/QuietUpdates.h"
#include "support/platform/RecordingWebAddressOpener.h"
#include "support/dictation/TakeRoadFixture.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace parlane {
namespace {

namespace fs = std::filesystem;
using testing::BodyGate;
using testing::waitUntil;

constexpr const char* kModelID = "held.gguf";

class ApplicationQuitTest : public testing::TakeRoadFixture {
protected:
    ApplicationQuitTest()
    {
        body.resize(300'000, 'w');
        server.server().Get("/held.gguf", [this](const httplib::Request&, httplib::Response& response) {
            // A part at once, the rest only when the gate opens, which it never does.
            response.set_content_provider(body.size(), "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset < 100'000)
                                                  return sink.write(body.data() + offset, 100'000 - offset);
                                              return gate.waitForRelease() &&
                                                  sink.write(body.data() + offset, body.size() - offset);
                                          });
        });
        server.start();
        auto model = testing::manifestModel(kModelID);
        model["sizeBytes"] = body.size();
        model["downloadURL"] = server.url("/held.gguf");
        platform::Sha256 hash;
        hash.update(body);
        model["sha256"] = platform::Sha256::hexString(hash.finish());
        testing::writeManifest(downloadsDir / "resources", {model});
    }
    ~ApplicationQuitTest() override { gate.set(false, true); }

    testing::TempDir downloadsDir;
    SystemEngines systemEngines;
    const platform::Resources resources{downloadsDir / "resources"};
    const platform::UserFolders userFolders{downloadsDir / "home", downloadsDir / "home/.config", std::nullopt};
    ModelRegistry downloadsRegistry{{downloadsDir.path(), downloadsDir / "Application Support",
                                     downloadsDir / "resources"},
                                    systemEngines};
    std::string body;
    BodyGate gate;
    testing::LoopbackServer server;
    ModelDownloadService downloads{downloadsRegistry, clock, &tasks};
    ModelStoreViewModel modelStore{downloads, nullptr, parlane::testing::testMachine(), clock, &tasks};
    BehaviorSettings behaviors;
    testing::QuietUpdates quietUpdates;
    platform::FakeSystemSettings systemSettings;
    parlane::testing::RecordingWebAddressOpener webAddresses;
    StudioWindow studioWindow;
    // Made after the services it holds, which keep their work in the fixture's task scope, the application's.
    std::unique_ptr<ParlaneApp> app =
        std::make_unique<ParlaneApp>(platform::Environment{{"PARLANE_UI_TEST", "1"}}, library, defaults,
                                     AppServices{downloadsRegistry,
                                                 modelStore,
                                                 behaviors,
                                                 quietUpdates.updates,
                                                 coordinator,
                                                 kit,
                                                 clipboard,
                                                 {},
                                                 {},
                                                 engines(),
                                                 keys,
                                                 systemSettings,
                                                 webAddresses,
                                                 studioWindow,
                                                 tasks,
                                                 permissions,
                                                 resources,
                                                 userFolders},
                                     clock);
};

TEST_F(ApplicationQuitTest, ATakePolishingAndADownloadWindDownBeforeTheLoopEnds)
{
    addPreferences();
    const auto stall = finishIntoAStalledPolish();
    ASSERT_TRUE(stall);

    modelStore.refresh();
    const auto engine = modelStore.engine(kModelID);
    ASSERT_TRUE(engine);
    modelStore.download(*engine);
    const fs::path partial = downloads.partialFile(kModelID);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(partial) && fs::file_size(partial) >= 100'000; },
                          "the download to hold its first part"));
    ASSERT_GT(app->tasks().running(), 0u);

    // Time passes while the quit waits, short of its bound: the take's delivery pastes after 0.15 s and gives the
    // clipboard back after 0.65 s.
    QTimer time;
    const auto quitAt = clock.now();
    QObject::connect(&time, &QTimer::timeout, [&] {
        if (platform::secondsBetween(quitAt, clock.now()) < 1.0)
            clock.advance(0.01);
    });
    EXPECT_EQ(testing::runMainLoop([&] {
                  app->quitApplication();
                  time.start(1);
              }),
              0);
    time.stop();

    // Both ended before the loop did: the engine left its stall, the take closed with its transcript (pasted, the
    // clipboard given back), and the download was stopped without putting anything at the model's place.
    EXPECT_EQ(app->tasks().running(), 0u);
    EXPECT_EQ(keys.posted, (std::vector<std::string>{"paste down", "paste up"}));
    EXPECT_EQ(clipboard.text(), "old clip");
    // Handed to the clipboard manager once, after the take gave the clipboard back.
    EXPECT_EQ(clipboard.handedOver, std::vector<std::optional<std::string>>{"old clip"});
    EXPECT_FALSE(stall->isWaiting());
    EXPECT_EQ(coordinator.phase(), CapturePhase::idle);
    EXPECT_EQ(panel.count("out"), 1);
    EXPECT_TRUE(modelStore.downloadingIDs().empty());
    EXPECT_TRUE(modelStore.downloadTasks().empty());
    EXPECT_FALSE(fs::exists(downloadsRegistry.modelsDirectory() / kModelID));

    // The store closes cleanly after the quit, as main's ending closes it: no journal left beside it, and the take
    // is there with the transcript it kept.
    manager.reset();
    stopPolishServices();
    platform::joinWorkers();
    platform::drainMainQueue();
    store.reset();
    for (const char* suffix : platform::ModelContainer::sideFileSuffixes)
        EXPECT_FALSE(fs::exists(dir / (std::string("default.store") + suffix))) << suffix;
    platform::ModelContainer reopened{recordSchema(), dir / "default.store"};
    const auto stored = reopened.mainContext().fetch<DictationSession>();
    ASSERT_EQ(stored.size(), 1u);
    expectFallback(*stored[0], transcriber->text, PolishFallbackReason::cancelled, std::nullopt);
}

// A task of the application's scope that ignores its stop holds the quit up for the bound, and no longer; a second
// request adds nothing.
TEST_F(ApplicationQuitTest, WorkThatIgnoresItsStopHoldsTheQuitForFiveSecondsAtMost)
{
    std::optional<platform::Continuation<void>> release;
    const auto deaf = app->tasks().start([&](std::stop_token) -> QCoro::Task<void> {
        auto awaiter = platform::withContinuation<void>([&](platform::Continuation<void> c) { release = c; });
        co_await awaiter;
    });
    bool ranJustBeforeTheBound = false;
    const int code = testing::runMainLoop([&] {
        app->quitApplication();
        app->quitApplication();
        EXPECT_TRUE(app->isQuitting());
        QTimer::singleShot(0, [&] {
            clock.advance(ParlaneApp::kQuitBound - 0.01);
            // Runs only while the loop does.
            QTimer::singleShot(0, [&] {
                ranJustBeforeTheBound = true;
                clock.advance(0.01);
            });
        });
    });
    // Nothing advances the clock after the bound: a loop that did not end there would run into the failsafe.
    EXPECT_EQ(code, 0) << "the loop did not end at the bound";
    EXPECT_TRUE(ranJustBeforeTheBound) << "the quit did not wait for the task";
    EXPECT_FALSE(deaf.isFinished()) << "it ended the loop without the task";
    ASSERT_TRUE(release);
    release->resume();
}

} // namespace
} // namespace parlane
