// The onboarding sheet's engine download on the real road: the model store, the transcription service, the speech
// package's downloader and the loopback hub serving the synthetic Parakeet set.

#include "app/views/OnboardingDownloadBar.h"
#include "app/views/OnboardingView.h"

#include "catalog/ManifestFixture.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/TranscriptionService.h"
#include "dictation/TranscriptionSpeechModels.h"
#include "platform/base/ByteCountText.h"
#include "kit/StudioButton.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/workspace/SystemSettings.h"
#include "support/platform/workspace/FakeSystemSettings.h"
#include "speech/recognizer/DownloadUtils.h"
#include "support/TestMachine.h"
#include "support/WaitUntil.h"
#include "support/dictation/OwnHotKeyKit.h"
#include "support/speech/SyntheticParakeetSet.h"
#include "support/speech/TestHub.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace parlane;
using namespace parlane::testing;

namespace {

// The view names its rows after this id, as "onboarding.engine.<id>" with suffixes for download,
// progress and cancel.
const std::string kParakeet = "parakeet-tdt-0.6b-v3";
// The hub is told to stop partway through this file, so the download stalls with some bytes
// already written.
const std::string kHeldFile = "Encoder.mlmodelc/coremldata.bin";

// The constructor writes the synthetic set under the hub root and pads the held file to 4,000,000
// bytes. It then measures the folder and writes a manifest whose sizeBytes equals that measure, so
// the button text and the bar's total match what is actually served.
class OnboardingHubDownloadTest : public WidgetTest {
protected:
    OnboardingHubDownloadTest()
    {
        hub.setRoot(remote.path());
        const auto repo = remote / SyntheticParakeetSet::repoId;
        SyntheticParakeetSet::write(repo);
        // A weight file large enough for its first half to show as bytes.
        std::ofstream(repo / kHeldFile, std::ios::binary) << std::string(4'000'000, 'w');
        // Measured after the padding, so the 4,000,000-byte file is counted; both the "Download
        // <size>" text and the " of <size>" total come from this value.
        setSize = ModelRegistry::folderSize(repo);
        auto model = manifestModel(kParakeet, "stt");
        model["displayName"] = "Parakeet";
        model["sizeBytes"] = setSize;
        writeManifest(resources(), {model});
    }
    // The view is destroyed first, and only then does the hub let go of any held file.
    ~OnboardingHubDownloadTest() override
    {
        view.reset();
        hub.release();
    }

    // Starts from the application's services but fixes the permission answers, microphone denied
    // and accessibility off, so they do not depend on the machine running the test.
    OnboardingServices services()
    {
        auto services = OnboardingServices::application(permissions, keys, settings, systemEngines.transcriber);
        services.microphoneAccess = []() -> QCoro::Task<MicrophonePermission::Access> {
            co_return MicrophonePermission::Access::denied;
        };
        services.accessibilityTrusted = [] { return false; };
        return services;
    }

    TestHub hub;
    TempDir remote;
    // Points the registry at the loopback hub; the other registry variable and the three token
    // variables are unset, so nothing in the environment redirects or adds credentials to the
    // requests.
    ScopedEnv registryURL{"REGISTRY_URL", hub.baseURL().c_str()};
    ScopedEnv otherRegistry{"MODEL_REGISTRY_URL", nullptr};
    ScopedEnv token1{"HF_TOKEN", nullptr};
    ScopedEnv token2{"HUGGING_FACE_HUB_TOKEN", nullptr};
    ScopedEnv token3{"HUGGINGFACEHUB_API_TOKEN", nullptr};
    SyntheticParakeetSet models;
    TranscriptionService transcription{clock(), platform::Library{library()}};
    TranscriptionSpeechModels speechModels{transcription, murmurik::DownloadUtils::sharedSession()};
    SystemEngines systemEngines;
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    ModelDownloadService downloads{registry, clock()};
    ModelStoreViewModel store{downloads, &speechModels, parlane::testing::testMachine(), clock()};
    platform::FakeKeyPoster keys;
    platform::FakeSystemSettings settings;
    // As on a machine without an input device.
    Permissions permissions{Permissions::answering([] { return false; })};
    std::int64_t setSize = 0;
    parlane::testing::OwnHotKeyKit hotKeys;
    RecordingCoordinator coordinator;
    std::unique_ptr<OnboardingView> view;
};

} // namespace

// The Download button shows the set's size. While the held file stalls, polling shows bytes
// written against the full total, with Cancel shown and Continue unavailable. Once the hub
// releases the file and the model is installed, Continue becomes available and the progress bar is
// gone.
TEST_F(OnboardingHubDownloadTest, DownloadShowsItsBytesAndUnlocksContinueWhenInstalled)
{
    view = std::make_unique<OnboardingView>(context(), store, hotKeys.kit, coordinator, services());
    showAt(view.get(), {560, 480});
    // The steps are prepared asynchronously, so the rows only exist after this wait and a rebuild.
    ASSERT_TRUE(waitUntil([&] { return view->model().steps().has_value(); }, "the onboarding steps"));
    view->rebuildNow();
    const QString engine = QString::fromStdString("onboarding.engine." + kParakeet);
    auto* download = findByName<StudioButton>(view.get(), engine + ".download");
    ASSERT_TRUE(download);
    EXPECT_EQ(shownText(download), QString::fromStdString("Download " + platform::byteCountText(setSize)));

    // The hold is set before the click, so the transfer is certain to stall on this file.
    hub.holdFile(kHeldFile);
    click(download);
    // The request goes out from work the main loop resumes, so the loop turns until it is made.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto requests = hub.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const RecordedRequest& request) { return request.target.find(kHeldFile) != std::string::npos; });
        },
        "the held file to be requested"));
    // Polling only starts once the hub is actually holding, so the bytes sampled come from a
    // stalled, partly sent file.
    ASSERT_TRUE(hub.waitUntilHeld());
    const QString total = QString::fromStdString(" of " + platform::byteCountText(setSize));
    // Each poll samples the bytes that came; the held file's first half shows once a poll sees it.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Advancing the manual clock by one poll interval lets the store take one sample of
            // the bytes written on each turn.
            clock().advance(ModelStoreViewModel::speechPollSeconds);
            settle();
            view->rebuildNow();
            auto* bar = findByName<OnboardingDownloadBar>(view.get(), engine + ".progress");
            return bar && bar->progress().bytesWritten > 0;
        },
        "the download bar to show progress"));
    auto* bar = findByName<OnboardingDownloadBar>(view.get(), engine + ".progress");
    EXPECT_TRUE(bar->line().endsWith(total)) << bar->line().toStdString();
    // A line that does not start at zero shows the bar reflects bytes actually received, not only
    // the total.
    EXPECT_FALSE(bar->line().startsWith("Zero KB")) << bar->line().toStdString();
    EXPECT_TRUE(findByName(view.get(), engine + ".cancel"));
    EXPECT_TRUE(findByName<StudioButton>(view.get(), "onboarding.continue")->unavailable());

    // Releasing the file lets the transfer finish and the store record the model as installed.
    hub.release();
    ASSERT_TRUE(
        waitUntil([&] { return store.installedIDs().contains(kParakeet); }, "the speech model to be installed"));
    settle();
    view->rebuildNow();
    EXPECT_FALSE(findByName<StudioButton>(view.get(), "onboarding.continue")->unavailable());
    // Once the model is installed the progress bar is removed.
    EXPECT_EQ(findByName(view.get(), engine + ".progress"), nullptr);
}
