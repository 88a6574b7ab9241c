#include "app/CommandLine.h"
#include "app/ParlaneApp.h"
#include "app/SettingsLinks.h"
#include "app/SingleInstance.h"
#include "app/StudioWindow.h"
#include "app/SoftwareUpdates.h"
#include "app/views/MenuBarItem.h"
#include "app/views/PermissionAlerts.h"
#include "app/views/UpdateAlerts.h"
#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/AppleTranscriptionService.h"
#include "dictation/AudioRecorder.h"
#include "dictation/KeyBinds.h"
#include "dictation/Permissions.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/RecordingPanelManager.h"
#include "dictation/StyleCoachMarkManager.h"
#include "dictation/StyleHUDManager.h"
#include "dictation/TakeTranscriber.h"
#include "dictation/TakeCommands.h"
#include "dictation/TakeRun.h"
#include "dictation/TextDelivery.h"
#include "dictation/TranscriptionService.h"
#include "dictation/TranscriptionSpeechModels.h"
#include "speech/recognizer/DownloadUtils.h"
#include "dictation/views/RecordingPanelWindow.h"
#include "dictation/views/StyleCoachMarkWindow.h"
#include "dictation/views/StyleHUDWindow.h"
#include "kit/Appearance.h"
#include "kit/KitAnimation.h"
#include "model/TestHost.h"
#include "platform/async/Clock.h"
#include "platform/async/TaskScope.h"
#include "platform/async/TerminationSignals.h"
#include "platform/async/WorkerPool.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/language/Cld2LanguageRecognizer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/Folders.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/log/Logger.h"
#include "platform/log/TaggedLine.h"
#include "platform/workspace/DesktopOpener.h"
#include "platform/workspace/SystemSettings.h"
#include "platform/workspace/Workspace.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishEngineRouter.h"
#include "polish/PolishService.h"
#include "polish/PolishSwitches.h"
#include "polish/PolishTimingLog.h"
#include "polish/TranscriptNormalizer.h"
#include "studio/StudioScene.h"

#include <QApplication>
#include <QScopeGuard>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

// Once the window has painted its first frame, says so on stdout; then goes on as it is, closes the window as its
// user would (the program lives on in the menu bar), or quits as the user's Quit does.
class AfterFirstPaint final : public QObject {
public:
    using Then = parlane::CommandLine::AfterFirstPaint;

    AfterFirstPaint(QWidget* window, Then then, std::function<void()> quit)
        : window_(window), then_(then), quit_(std::move(quit))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            painted_ = true;
            // Posted, so that it runs after the rest of the frame has been painted.
            QTimer::singleShot(0, this, [this] {
                parlane::platform::printStandardOutputLine("studio window painted");
                QCoreApplication::instance()->removeEventFilter(this);
                if (then_ == Then::closeWindow) {
                    if (window_)
                        window_->close();
                } else if (then_ == Then::quit) {
                    quit_();
                }
            });
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    Then then_;
    std::function<void()> quit_;
    bool painted_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    using namespace parlane;
    const std::span<const char* const> arguments{argv, static_cast<std::size_t>(argc)};
    if (CommandLine::asksForHelp(arguments)) {
        std::fputs(CommandLine::helpText("parlane").c_str(), stdout);
        return 0;
    }
    if (CommandLine::asksForVersion(arguments)) {
        std::fputs(CommandLine::versionText().c_str(), stdout);
        return 0;
    }
    // Checked before Qt opens the display, which aborts without one.
    if (const auto checked = CommandLine::check(arguments); !checked) {
        std::fprintf(stderr, "parlane: %s\nTry 'parlane --help' for the options.\n", checked.error().c_str());
        return 2;
    }
    const platform::Environment environment = platform::processEnvironment();
    if (const auto plugin = preferredPlatformPlugin(environment))
        qputenv("QT_QPA_PLATFORM", plugin->c_str());

    QApplication app(argc, argv);
    // Qt has taken its own options out of argv by now.
    const auto commandLine = CommandLine::parse({argv, static_cast<std::size_t>(argc)});
    if (!commandLine) {
        std::fprintf(stderr, "parlane: %s\nTry 'parlane --help' for the options.\n", commandLine.error().c_str());
        return 2;
    }
    QApplication::setApplicationName("Parlane");
    QApplication::setOrganizationName("quorvale");
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvale.Parlane"));
    // The menu-bar item and the key binds live on after the studio window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool testHost = isTestHost(environment);
    // One process per Library folder; a test host touches nothing there.
    std::optional<SingleInstance> instance;
    if (!testHost) {
        platform::openDefaultLogFile();
        instance.emplace(userLibraryURL());
        switch (instance->start()) {
        case SingleInstance::Role::secondary: return 0;
        case SingleInstance::Role::refused: {
            const auto holder = instance->holder();
            std::fprintf(stderr,
                         "Parlane is already running on the Library folder %s%s and does not answer; this "
                         "start ends.\n",
                         userLibraryURL().c_str(),
                         holder ? (" (process " + std::to_string(*holder) + ")").c_str() : "");
            return 1;
        }
        case SingleInstance::Role::primary:
        case SingleInstance::Role::unguarded: break;
        }
    }

    // The threads of blocking work: made before everything that starts jobs, it joins them after it.
    platform::WorkerPool workers;
    // Every window's light or dark, from the desktop, and the pace of the kit's animations, as written.
    StudioAppearance appearance;
    const KitAnimation animations;
    // The clock every wait of the application runs on, and the application's defaults: made first, so that they go
    // last.
    platform::SystemClock clock;
    platform::UserDefaults defaults(platform::kBundleIdentifier);
    // Every take's recorder lists its file here while it uses it, so the launch's sweep of the recordings spares it;
    // made before the task scope, it outlives any recorder a task still holds.
    const auto recordingsInUse = std::make_shared<RecordingsInUse>();
    // The application's task scope: the services keep the work they start of their own in it, and quitting closes
    // it (cancels and awaits that work). Made before them, it goes after them.
    platform::TaskScope tasks;
    // The global key binds, over the defaults; it goes after everything made below, which may hold it.
    platform::HotKeyKit hotKeys(defaults, platform::HotKeyKit::Server::fromEnvironment, &clock);
    // The application's services, built once here and handed down by reference. Owned here so that their threads
    // end inside main, before static destruction; each goes in the reverse order of making, after everything
    // made later that holds it, and is cleared from its shared slot before it goes.
    // What the operating system gives the engines (on Linux: no transcriber, no on-device model, no Core ML), made
    // once: the catalogue, onboarding and the system's two services ask the same ones.
    const SystemEngines systemEngines;
    ModelRegistry registry(ModelRegistry::platformLocations(), systemEngines);
    const platform::SharedInstance<ModelRegistry>::Scope registrySlot(ModelRegistry::sharedInstance, registry);
    ModelDownloadService downloads(registry, clock, &tasks);
    const platform::SharedInstance<ModelDownloadService>::Scope downloadsSlot(ModelDownloadService::sharedInstance,
                                                                              downloads);
    // Both polish services mark the engine that runs on one router, which a cancelled take reads, log their
    // figures into one timing log, which the takes' ends join, and tell languages with one recognizer.
    PolishEngineRouter polishRouter;
    const PolishSwitches polishSwitches(defaults);
    PolishTimingLog polishTiming(polishSwitches);
    const platform::Cld2LanguageRecognizer languages;
    PolishService polish(registry, clock, LocalPolishModelLoader::llama(), polishRouter, polishSwitches, polishTiming,
                         languages, &tasks);
    ApplePolishService applePolish(systemEngines.languageModel, clock, polishRouter, polishTiming, languages, &tasks);
    const PolishEngines polishEngines{&polish, &applePolish, &polishTiming};
    TranscriptNormalizer normalizer;
    TranscriptionService transcription(clock, &tasks);
    // The system transcriber keeps no state: the one instance serves every take.
    AppleTranscriptionService appleSpeech(systemEngines.transcriber);
    // The transcription service's part that the models state uses for speech models.
    TranscriptionSpeechModels speechModels(transcription, murmurik::DownloadUtils::sharedSession());
    // The models state holds the download service and the speech models, so it comes after them.
    ModelStoreViewModel modelStore(downloads, &speechModels, HardwareInfo::read(*HardwareInfo::systemReader()), clock,
                                   &tasks);
    const platform::SharedInstance<ModelStoreViewModel>::Scope modelStoreSlot(ModelStoreViewModel::sharedInstance,
                                                                              modelStore);
    BehaviorSettings behaviors;
    const platform::SharedInstance<BehaviorSettings>::Scope behaviorsSlot(BehaviorSettings::sharedInstance, behaviors);

    // Pasting through XTEST and the desktop's settings panes, which the alerts, the studio and the menu point to.
    platform::XTestKeyPoster keys;
    platform::DesktopSystemSettings systemSettings;
    // The browser that the update alert and the credits open links in.
    platform::DesktopWebAddressOpener webAddresses;
    // The clipboard, with its serving thread and X connections, and the workspace, with its X connection, for the
    // history's Copy and the delivery of takes.
    platform::QtClipboard clipboard;
    platform::X11Workspace workspace;
    // The microphone check on the default input device, and the permissions' alerts, which have no window of
    // their own; so have the update results, which the update controller made after them shows.
    Permissions permissions(Permissions::defaultInput());
    installPermissionAlerts(permissions, systemSettings);
    UpdateAlerts updateAlerts(webAddresses);
    SoftwareUpdates updates(environment, platform::UpdateSettings::application(), SoftwareUpdates::applicationVersion(),
                            defaults, updateAlerts, clock);
    const platform::SharedInstance<SoftwareUpdates>::Scope updatesSlot(SoftwareUpdates::sharedInstance, updates);

    // The floating windows of a take: the recording panel, the Style coach mark under it and the Style HUD. The
    // hosts outlive the managers that drive them.
    StyleCoachMarkManager coachMarks(&StyleCoachMarkWindow::make, clock, &tasks);
    const platform::SharedInstance<StyleCoachMarkManager>::Scope coachMarksSlot(StyleCoachMarkManager::sharedInstance,
                                                                                coachMarks);
    StyleHUDManager styleHUD(&StyleHUDWindow::make, clock, &tasks);
    const platform::SharedInstance<StyleHUDManager>::Scope styleHUDSlot(StyleHUDManager::sharedInstance, styleHUD);
    // The record of the take in progress; the in-take binds are on exactly while a take is up.
    RecordingCoordinator coordinator([&hotKeys](bool recording) { setInTakeBindsEnabled(hotKeys, recording); });
    const platform::SharedInstance<RecordingCoordinator>::Scope coordinatorSlot(RecordingCoordinator::sharedInstance,
                                                                                coordinator);
    // The application with its store: made before the takes, which hold the store, so that it goes after them.
    // What brings the studio window forward from the menu, the key binds and a second start.
    StudioWindow studioWindow;
    const AppServices services{registry,
                               modelStore,
                               behaviors,
                               updates,
                               coordinator,
                               hotKeys,
                               clipboard,
                               SettingsServices::application(transcription, polish, applePolish, normalizer),
                               RehearsalEngines{&polish, &applePolish},
                               polishEngines,
                               keys,
                               systemSettings,
                               webAddresses,
                               studioWindow,
                               tasks,
                               permissions};
    ParlaneApp parlane(environment, defaults, services, clock);
    // The session's end (SIGTERM, the session manager's log-out), a Ctrl+C or the closing of the terminal it was
    // started from, and any QCoreApplication::quit() quit as the user's Quit does.
    const platform::TerminationSignals terminationSignals([&parlane](int) { parlane.quitApplication(); });
    // One sound player for every take; the takes share it, so it goes only after the last of them.
    const std::shared_ptr<platform::SoundPlayer> sounds = std::make_shared<platform::PortAudioSoundPlayer>();
    RecordingPanelWindow panelWindow;
    // The text of a take goes to the clipboard and the application in front.
    TextDelivery delivery({clipboard, keys, workspace, [&permissions] { permissions.showAccessibilityAlertOnce(); },
                           [&styleHUD](const std::string& text) { styleHUD.showNotice(text); }},
                          clock, &tasks);
    const auto makeTake = [sounds, &clock, recordingsInUse, &coordinator, &permissions, &transcription, &appleSpeech,
                           &registry, polishEngines, &tasks] {
        TakeParts parts{std::make_shared<AudioRecorder>(clock, recordingsInUse),
                        std::make_shared<LiveTranscriber>(transcription, appleSpeech, registry),
                        sounds,
                        coordinator,
                        permissions,
                        clock,
                        polishEngines,
                        &tasks};
        return std::make_unique<TakeRun>(TakeRun::defaultTranscriptionDeadline, std::move(parts));
    };
    RecordingPanelManager panels({panelWindow,
                                  coachMarks,
                                  makeTake,
                                  {coordinator, delivery, polishRouter, polishEngines, &tasks}});

    // What a user asks of a take, from the key binds, the menu-bar menu and the capture deck alike.
    TakeCommands takeCommands(coordinator, panels, workspace, delivery, polishEngines, &tasks);
    parlane.installKeyBinds(takeCommands,
                            {styleHUD.showCallable(), [&studioWindow] { studioWindow.open(StudioScreen::history); }});
    // The key binds reach the commands, so they go first.
    const auto removeKeyBinds = qScopeGuard([&parlane] { parlane.removeKeyBinds(); });

    StudioScene::Services sceneServices;
    sceneServices.chain.recordingsInUse = recordingsInUse;
    sceneServices.chain.prewarmLocal = [service = &transcription, &tasks](const std::string& modelID) {
        tasks.start([service, modelID](std::stop_token) { return service->prewarm(modelID); });
    };
    sceneServices.deck.commands = &takeCommands;
    StudioScene scene(parlane, sceneServices);
    const auto openWindow = [&scene] { scene.openWindow(); };
    MenuBarMenuContent::Services menuServices;
    menuServices.commands = &takeCommands;
    menuServices.isTrusted = [&keys] { return keys.isTrusted(); };
    menuServices.promptForAccessibility = [&systemSettings] { promptForAccessibility(systemSettings); };
    menuServices.quit = [&parlane] { parlane.quitApplication(); };
    MenuBarItem menuBarItem(MenuBarMenuContent(parlane.sharedModelContainer(), studioWindow, openWindow, menuServices),
                            parlane.behaviors());
    const platform::Logger log("app");
    if (instance) {
        QObject::connect(instance.operator->(), &SingleInstance::openRequested, &scene,
                         [openWindow, &studioWindow, &log] {
                             log.notice("another start asked for the studio window");
                             studioWindow.setOpener(openWindow);
                             studioWindow.bringForward();
                         });
    }
    // A program moved away from its resources runs without a model catalogue: the log says why.
    const std::string resources = platform::resourceDirectory().string();
    if (registry.models().empty())
        log.error("no model catalogue in " + resources + ": the program's resources are missing");
    else
        log.notice("resources read from " + resources);
    log.notice("key binds registered: " + std::to_string(parlane.keyBinds().connections.size()));
    scene.openWindow();
    log.notice("studio window shown on " + std::string(title(scene.root()->screen())));

    // Lets scripts, tests and the benchmarks see the program come up to its first painted window and shut down
    // cleanly, or go on without its window.
    std::optional<AfterFirstPaint> afterLaunch;
    if (commandLine->afterFirstPaint != CommandLine::AfterFirstPaint::nothing)
        afterLaunch.emplace(scene.window(), commandLine->afterFirstPaint, [&parlane] { parlane.quitApplication(); });
    return QApplication::exec();
}
