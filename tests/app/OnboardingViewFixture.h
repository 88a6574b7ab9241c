#pragma once
// The onboarding sheet on a catalogue of one model, with the answers of the machine (microphone, accessibility,
// the language install) held or given as each test says; shared by the sheet's test files.

#include "app/views/OnboardingView.h"
#include "catalog/ManifestFixture.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "catalog/SpeechModelService.h"
#include "dictation/RecordingCoordinator.h"
#include "model/UserPreferences.h"
#include "platform/async/Continuation.h"
#include "platform/coreml/CoreMLRuntime.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/keys/KeyEventPoster.h"
#include "support/platform/keys/FakeKeyPoster.h"
#include "platform/workspace/SystemSettings.h"
#include "support/platform/workspace/FakeSystemSettings.h"
#include "kit/KitText.h"
#include "kit/StudioButton.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"
#include "support/TestMachine.h"
#include "support/WaitUntil.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace parlane::testing {

using Access = MicrophonePermission::Access;
using murmurik::AsrModelVersion;

inline const std::string kParakeetID = "parakeet-tdt-0.6b-v3";

// The speech package's model set: present or not as the test says; a load waits until the test lets it end.
class HeldSpeechModels final : public SpeechModelService {
public:
    QCoro::Task<bool> modelsExist(AsrModelVersion) override { co_return present; }
    QCoro::Task<void> loadModels(AsrModelVersion, std::stop_token) override
    {
        auto awaiter = platform::withContinuation<void>([this](platform::Continuation<void> c) { held = c; });
        co_await awaiter;
        if (fail)
            throw std::runtime_error("The connection was lost.");
        present = true;
    }
    std::int64_t bytesInFlight() const override { return 0; }
    void letGo()
    {
        ASSERT_TRUE(held);
        auto continuation = *held;
        held.reset();
        continuation.resume();
    }

    bool present = false;
    bool fail = false;
    std::optional<platform::Continuation<void>> held;
};

class OnboardingViewTest : public WidgetTest {
protected:
    OnboardingViewTest()
    {
        writeManifest(resources(), {[] {
                          auto model = manifestModel(kParakeetID, "stt");
                          model["displayName"] = "Parakeet";
                          model["runtime"] = "coreml";
                          model["sizeBytes"] = 640000000;
                          return model;
                      }()});
    }
    ~OnboardingViewTest() override { view.reset(); }

    OnboardingServices services()
    {
        auto defaults = OnboardingServices::application(permissions, keys, settings, systemEngines.transcriber);
        defaults.microphoneAccess = [this]() -> QCoro::Task<Access> { co_return microphone; };
        defaults.requestMicrophone = [this]() -> QCoro::Task<Access> {
            if (holdMicrophoneRequest) {
                auto wait = platform::withContinuation<void>([this](platform::Continuation<void> c) { heldRequest = c; });
                co_await wait;
            }
            microphone = answerToRequest;
            co_return microphone;
        };
        defaults.microphoneCause = [this] { return microphoneCause; };
        defaults.accessibilityTrusted = [this] { return trusted; };
        // The scripted backend's install, held at its start while the test asks.
        defaults.installLanguage = [this, install = defaults.installLanguage](platform::Locale locale) -> QCoro::Task<void> {
            if (holdInstall) {
                auto wait = platform::withContinuation<void>([this](platform::Continuation<void> c) { heldInstall = c; });
                co_await wait;
            }
            co_await install(locale);
            ++installsFinished;
        };
        return defaults;
    }

    std::shared_ptr<UserPreferences> addPreferences()
    {
        auto row = std::make_shared<UserPreferences>();
        context().insert(row);
        context().save();
        return row;
    }

    // Opens the sheet and waits until its pages are known.
    void open()
    {
        view = std::make_unique<OnboardingView>(context(), store, kit, coordinator, services());
        showAt(view.get(), {560, 480});
        ASSERT_TRUE(
            waitUntil([&] { return view->model().steps().has_value(); }, "the onboarding steps", DeferredDeletes::run));
        view->rebuildNow();
    }
    // Runs pending events until `done`, then builds the page.
    void until(const std::function<bool()>& done)
    {
        ASSERT_TRUE(waitUntil(done, "the onboarding model to change", DeferredDeletes::run));
        settle();
        view->rebuildNow();
    }

    template <class T = QWidget>
    T* find(const QString& name)
    {
        return findByName<T>(view.get(), name);
    }
    QString statusOf(const QString& rowName)
    {
        QWidget* row = find(rowName);
        return row ? shownText(row->findChild<KitText*>("statusText")) : QString();
    }
    QString reason()
    {
        QWidget* reasonRow = find("onboarding.continue.reason");
        return reasonRow ? reasonRow->accessibleName() : QString();
    }
    StudioButton* continueButton() { return find<StudioButton>("onboarding.continue"); }
    // Continue as a press and a reader find it: open, or shut for its reason.
    bool continueOpen()
    {
        StudioButton* button = continueButton();
        return button->isEnabled() && !button->unavailable() && !accessibleOf(button).iface->state().disabled;
    }

    // Parakeet's Core ML set downloads and loads: a platform with Core ML, unless a test says otherwise.
    SystemEngines systemEngines{.coreML = platform::CoreMLRuntime(true)};
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    ModelDownloadService downloads{registry, clock()};
    HeldSpeechModels speech;
    ModelStoreViewModel store{downloads, &speech, parlane::testing::testMachine(), clock()};
    TempDir keysDir;
    platform::UserDefaults keyDefaults{"test.onboarding", keysDir / "keys.plist"};
    platform::HotKeyKit kit{keyDefaults, platform::HotKeyKit::Server::none};
    RecordingCoordinator coordinator;
    platform::FakeSystemSettings settings;
    // As on a machine without an input device.
    Permissions permissions{Permissions::answering([] { return false; })};
    platform::FakeKeyPoster keys;
    Access microphone = Access::granted;
    Access answerToRequest = Access::granted;
    bool trusted = true;
    std::string microphoneCause = "No audio input device is available.";
    bool holdInstall = false;
    bool holdMicrophoneRequest = false;
    std::optional<platform::Continuation<void>> heldRequest;
    std::optional<platform::Continuation<void>> heldInstall;
    int installsFinished = 0;
    std::unique_ptr<OnboardingView> view;
};

} // namespace parlane::testing
