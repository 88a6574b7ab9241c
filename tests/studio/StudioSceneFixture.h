#pragma once
// The application and its studio scene on a Library folder of their own, for the scene's tests offscreen and on a
// real X server.

#include "app/ParlaneApp.h"
#include "app/views/OnboardingView.h"
#include "app/views/ResetOnboardingAlert.h"
#include "model/LaunchNotice.h"
#include "support/model/QueuedLaunchNotices.h"
#include "model/UserPreferences.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Folders.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "studio/StudioScene.h"
#include "support/app/OwnAppServices.h"
#include "support/app/QuietUpdates.h"
#include "support/dictation/TakePanelDouble.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parlane::testing {

inline QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

// The application on a Library folder of its own (the fixture's store stays out of its way), outside a test
// host, so that the start-up chain runs.
class StudioSceneFixture : public WidgetTest {
protected:
    StudioSceneFixture() { parlane::testing::clearLaunchNotices(); }
    ~StudioSceneFixture() override
    {
        scene.reset();
        app.reset();
        parlane::testing::clearLaunchNotices();
    }

    void start(std::function<void(UserPreferences&)> preferences = {})
    {
        AppServices appServices = own.appServices();
        appServices.rehearsal = rehearsal;
        appServices.polish = polish;
        app = std::make_unique<ParlaneApp>(platform::Environment{}, platform::Library{appLibrary.path()}, defaults,
                                           appServices, clock());
        app->installKeyBinds(take.commands, {});
        if (preferences) {
            auto row = std::make_shared<UserPreferences>();
            preferences(*row);
            app->sharedModelContainer().mainContext().insert(row);
            app->sharedModelContainer().mainContext().save();
        }
        StudioScene::Services services;
        services.deck.displayName = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
        services.chain.arguments = {QStringLiteral("parlane")};
        services.chain.prewarmLocal = [this](const std::string& id) { prewarmed.push_back(id); };
        services.onboarding = [this] {
            auto onboarding = OnboardingServices::application(own.permissions, own.keys, own.systemSettings,
                                                              own.systemEngines.transcriber);
            onboarding.microphoneAccess = []() -> QCoro::Task<MicrophonePermission::Access> {
                co_return MicrophonePermission::Access::granted;
            };
            onboarding.accessibilityTrusted = [] { return true; };
            return onboarding;
        };
        services.confirmReset = [this](QWidget* parent, std::stop_token stop) {
            ++questions;
            return realQuestions ? confirmResetOnboarding(parent, std::move(stop)) : answer(confirmReset);
        };
        services.trayAvailable = [this] { return trayHost; };
        scene = std::make_unique<StudioScene>(*app, services);
    }
    QMainWindow* open()
    {
        QMainWindow* window = scene->openWindow();
        settle();
        return window;
    }
    void closeWindow()
    {
        scene->window()->close();
        settle();
    }
    QMenu& appMenu() { return *scene->window()->menuBar()->actions().front()->menu(); }
    bool sheetUp() const { return scene->sheet() && scene->sheet()->isVisible(); }

    TempDir appLibrary;
    platform::UserDefaults defaults{platform::kBundleIdentifier, appLibrary / "app.plist"};
    platform::HotKeyKit kit{defaults, platform::HotKeyKit::Server::none};
    QuietUpdateDriver driver;
    SoftwareUpdates updates{{{"PARLANE_UI_TEST", "1"}}, std::nullopt, "1.0", defaults, driver, clock()};
    OwnAppServices own{{appLibrary.path(), appLibrary / "Application Support", resources()}, clock(), kit, updates};
    IdleTakeCommands take;
    std::unique_ptr<ParlaneApp> app;
    std::unique_ptr<StudioScene> scene;
    std::vector<std::string> prewarmed;
    int questions = 0;
    bool confirmReset = false;
    // Whether "Reset onboarding?" is the application's own alert instead of the answer above.
    bool realQuestions = false;
    bool trayHost = false;
    // The engines the Style preview runs on (none unless a test gives them).
    RehearsalEngines rehearsal;
    // The engines History re-polishes on (none unless a test gives them).
    PolishEngines polish;
};

} // namespace parlane::testing
