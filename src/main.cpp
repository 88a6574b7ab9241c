#include "app/CommandLine.h"
#include "app/LaunchChain.h"
#include "app/ParlaneApp.h"
#include "app/SettingsLinks.h"
#include "app/SingleInstance.h"
#include "app/StudioWindow.h"
#include "app/SoftwareUpdates.h"
#include "app/views/EndingNotice.h"
#include "app/views/StartingSign.h"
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
#include "kit/AccessibleEvents.h"
#include "kit/Appearance.h"
#include "kit/FocusInView.h"
#include "kit/KitAnimation.h"
#include "kit/LineEditAccessible.h"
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
#include "platform/files/Resources.h"
#include "platform/files/UserFolders.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/log/Logger.h"
#include "platform/log/TaggedLine.h"
#include "platform/workspace/DesktopOpener.h"
#include "platform/workspace/AccessibleFocus.h"
#include "platform/workspace/SystemSettings.h"
#include "platform/accessibility_bus/SessionBusCheck.h"
#include "platform/accessibility_bus/ToolkitAccessibility.h"
#include "platform/workspace/FrontWindowWatch.h"
#include "platform/workspace/WindowInspector.h"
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
#include <QSystemTrayIcon>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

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

namespace parlane {
namespace {

// What the program is made of, in the order it is made: each part holds only parts made before it, and goes in the
// reverse order of making, after everything made later that holds it. Owned by main, so that every thread ends inside
// main, before static destruction.

// The Library, resource and user's folders, the hub session, the worker pool, the appearance, the clock every wait
// runs on, the defaults, the task scope and the key binds: made first, so that they go last.
struct Groundwork {
    Groundwork(const platform::Library& library, const platform::Resources& resources,
               const platform::UserFolders& userFolders)
        : library(library), resources(resources), userFolders(userFolders),
          defaults(platform::kBundleIdentifier, library),
          hotKeys(defaults, platform::HotKeyKit::Server::fromEnvironment, &clock)
    {
    }

    // The user's Library folder, the application's resources and the user's own folders, read once at the start.
    const platform::Library& library;
    const platform::Resources& resources;
    const platform::UserFolders& userFolders;
    // The session of the speech package's hub transfers, with the proxies read once: made before the worker pool, so
    // that a transfer still on a worker ends before it goes.
    murmurik::HubSession hub;
    // The threads of blocking work: made before everything that starts jobs, it joins them after it.
    platform::WorkerPool workers;
    // Every window's light or dark, from the desktop, and the pace of the kit's animations, as written.
    StudioAppearance appearance;
    const KitAnimation animations;
    // Every window keeps the control that takes the keyboard's focus in view.
    FocusInView focusInView;
    platform::SystemClock clock;
    platform::UserDefaults defaults;
    // Every take's recorder lists its file here while it uses it, so the launch's sweep of the recordings spares it;
    // made before the task scope, it outlives any recorder a task still holds.
    const std::shared_ptr<RecordingsInUse> recordingsInUse = std::make_shared<RecordingsInUse>();
    // The services keep the work they start of their own here, and quitting closes it (cancels and awaits that work).
    // Made before them, it goes after them.
    platform::TaskScope tasks;
    // The global key binds, over the defaults; everything made later may hold them.
    platform::HotKeyKit hotKeys;
};

// The catalogue, the downloads, the polish and transcription services and the models state.
struct Engines {
    explicit Engines(Groundwork& base)
        : registry(ModelRegistry::platformLocations(base.library, base.resources), systemEngines),
          downloads(registry, base.clock, &base.tasks), polishSwitches(base.defaults), polishTiming(polishSwitches),
          polish(registry, base.clock, LocalPolishModelLoader::llama(), polishRouter, polishSwitches, polishTiming,
                 languages, &base.tasks),
          applePolish(systemEngines.languageModel, base.clock, polishRouter, polishTiming, languages, &base.tasks),
          polishEngines{&polish, &applePolish, &polishTiming}, transcription(base.clock, base.library, &base.tasks),
          appleSpeech(systemEngines.transcriber), speechModels(transcription, base.hub.http()),
          modelStore(downloads, &speechModels, HardwareInfo::read(*HardwareInfo::systemReader()), base.clock,
                     &base.tasks)
    {
    }

    // What the operating system gives the engines (on Linux: no transcriber, no on-device model, no Core ML), made
    // once: the catalogue, onboarding and the system's two services ask the same ones.
    const SystemEngines systemEngines;
    ModelRegistry registry;
    ModelDownloadService downloads;
    // Both polish services mark the engine that runs on one router, which a cancelled take reads, log their figures
    // into one timing log, which the takes' ends join, and tell languages with one recognizer.
    PolishEngineRouter polishRouter;
    const PolishSwitches polishSwitches;
    PolishTimingLog polishTiming;
    const platform::Cld2LanguageRecognizer languages;
    PolishService polish;
    ApplePolishService applePolish;
    const PolishEngines polishEngines;
    TranscriptNormalizer normalizer;
    TranscriptionService transcription;
    // The system transcriber keeps no state: the one instance serves every take.
    AppleTranscriptionService appleSpeech;
    // The transcription service's part that the models state uses for speech models.
    TranscriptionSpeechModels speechModels;
    // The models state holds the download service and the speech models, so it comes after them.
    ModelStoreViewModel modelStore;
    BehaviorSettings behaviors{&QSystemTrayIcon::isSystemTrayAvailable};
};

// What the desktop gives: pasting through XTEST, its settings panes (which the alerts, the studio and the menu point
// to), the clipboard and the workspace, the microphone check with its alerts, and the updates with theirs.
struct Desktop {
    Desktop(Groundwork& base, const platform::Environment& environment)
        : windowInspector(std::make_shared<platform::AccessibleFocus>(base.userFolders.accessibilityBus),
                          base.userFolders.data),
          frontWindows(workspace,
                       [&inspector = windowInspector, &workspace = workspace](const platform::RunningApplication& app) {
                           inspector.learn(app, [&workspace, window = app.window] {
                               return workspace.activeWindow() == window;
                           });
                       }),
          permissions(Permissions::defaultInput()), updateAlerts(webAddresses),
          updates(environment, platform::UpdateSettings::application(base.resources),
                  SoftwareUpdates::applicationVersion(), base.defaults, updateAlerts, base.clock)
    {
        // The permissions' alerts have no window of their own.
        installPermissionAlerts(permissions, systemSettings);
    }

    platform::XTestKeyPoster keys;
    platform::DesktopSystemSettings systemSettings;
    // The browser that the update alert and the credits open links in.
    platform::DesktopWebAddressOpener webAddresses;
    // The clipboard, with its serving thread and X connections, and the workspace, with its X connection, for the
    // history's Copy and the delivery of takes.
    platform::QtClipboard clipboard;
    platform::X11Workspace workspace;
    // What is inside the window a take is pasted into: its focused part (the accessibility bus), its program's
    // pseudo-terminals and desktop entry.
    platform::DesktopWindowInspector windowInspector;
    // Each program whose window comes to the front has its family looked at, and again when a terminal opens under
    // it, so that the first paste into it knows a terminal seen there before (its host may be between two lives by
    // then).
    platform::FrontWindowWatch frontWindows;
    Permissions permissions;
    UpdateAlerts updateAlerts;
    SoftwareUpdates updates;
};

// The application with its store, and what it shows of a take: the Style coach mark, the Style HUD and the record of
// the take in progress. Made before the takes, which hold the store, so that it goes after them.
struct Application {
    Application(Groundwork& base, Engines& engines, Desktop& desktop, const platform::Environment& environment)
        : coachMarks(&StyleCoachMarkWindow::make, base.clock, &base.tasks),
          styleHUD(&StyleHUDWindow::make, base.clock, &base.tasks),
          // The in-take binds are on exactly while a take is up. A take's start has the program in front looked at
          // once more: a window in front since before its terminal opened would otherwise go unseen until it
          // left the front and came back.
          coordinator([&hotKeys = base.hotKeys, &frontWindows = desktop.frontWindows](bool recording) {
              setInTakeBindsEnabled(hotKeys, recording);
              if (recording)
                  frontWindows.tellAgain();
          }),
          app(environment, base.library, base.defaults, services(base, engines, desktop), base.clock),
          // The session's end (SIGTERM, the session manager's log-out), a Ctrl+C or the closing of the terminal it
          // was started from, and any QCoreApplication::quit() quit as the user's Quit does.
          terminationSignals([this](int) { app.quitApplication(); })
    {
    }

    AppServices services(Groundwork& base, Engines& engines, Desktop& desktop)
    {
        return {engines.registry,
                engines.modelStore,
                engines.behaviors,
                desktop.updates,
                coordinator,
                base.hotKeys,
                desktop.clipboard,
                SettingsServices::application(engines.transcription, engines.polish, engines.applePolish,
                                              engines.normalizer),
                RehearsalEngines{&engines.polish, &engines.applePolish},
                engines.polishEngines,
                desktop.keys,
                desktop.systemSettings,
                desktop.webAddresses,
                studioWindow,
                base.tasks,
                desktop.permissions,
                base.resources,
                base.userFolders};
    }

    // The hosts of the floating windows outlive the managers that drive them.
    StyleCoachMarkManager coachMarks;
    StyleHUDManager styleHUD;
    RecordingCoordinator coordinator;
    // What brings the studio window forward from the menu, the key binds and a second start.
    StudioWindow studioWindow;
    ParlaneApp app;
    const platform::TerminationSignals terminationSignals;
};

// A take from the key chord to the pasted text: its sounds, its panel, the delivery of its text, and the commands a
// user gives it from the key binds, the menu-bar menu and the capture deck alike.
struct Take {
    Take(Groundwork& base, Engines& engines, Desktop& desktop, Application& application)
        : sounds(std::make_shared<platform::PortAudioSoundPlayer>(base.resources.sounds())),
          delivery({desktop.clipboard, desktop.keys, desktop.workspace,
                    [&permissions = desktop.permissions] { permissions.showAccessibilityAlertOnce(); },
                    [&styleHUD = application.styleHUD](const std::string& text) { styleHUD.showNotice(text); },
                    &desktop.windowInspector,
                    [&styleHUD = application.styleHUD](const std::string& text) { styleHUD.withdrawNotice(text); }},
                   base.clock, &base.tasks),
          panels({panelWindow,
                  application.coachMarks,
                  runMaker(base, engines, desktop, application),
                  {application.coordinator, delivery, engines.polishRouter, engines.polishEngines, &base.tasks}}),
          commands(application.coordinator, panels, desktop.workspace, delivery, engines.polishEngines, &base.tasks),
          app(application.app)
    {
        app.installKeyBinds(commands, {application.styleHUD.showCallable(), [&studioWindow = application.studioWindow] {
                                           studioWindow.open(StudioScreen::history);
                                       }});
    }
    // The key binds reach the commands, so they go first.
    ~Take() { app.removeKeyBinds(); }
    Take(const Take&) = delete;
    Take& operator=(const Take&) = delete;

    // One sound player for every take; the takes share it, so it goes only after the last of them.
    const std::shared_ptr<platform::SoundPlayer> sounds;
    RecordingPanelWindow panelWindow;
    TextDelivery delivery;
    RecordingPanelManager panels;
    TakeCommands commands;

private:
    std::function<std::unique_ptr<TakeRun>()> runMaker(Groundwork& base, Engines& engines, Desktop& desktop,
                                                       Application& application)
    {
        return [sounds = sounds, &clock = base.clock, recordingsInUse = base.recordingsInUse, &library = base.library,
                &coordinator = application.coordinator, &permissions = desktop.permissions,
                &transcription = engines.transcription, &appleSpeech = engines.appleSpeech,
                &registry = engines.registry, polishEngines = engines.polishEngines, &tasks = base.tasks] {
            TakeParts parts{std::make_shared<AudioRecorder>(clock, library, recordingsInUse),
                            std::make_shared<LiveTranscriber>(transcription, appleSpeech, registry),
                            sounds,
                            coordinator,
                            permissions,
                            clock,
                            polishEngines,
                            &tasks};
            return std::make_unique<TakeRun>(TakeRun::defaultTranscriptionDeadline, std::move(parts));
        };
    }

    ParlaneApp& app;
};

// The studio window's scene and the menu-bar item; a second start brings the window forward.
struct Studio {
    Studio(Groundwork& base, Engines& engines, Desktop& desktop, Application& application, Take& take,
           SingleInstance* instance)
        : scene(application.app, sceneServices(base, engines, take)),
          menuBarItem(MenuBarMenuContent(application.app.sharedModelContainer(), application.studioWindow, openWindow(),
                                         menuServices(desktop, take)),
                      application.app.behaviors())
    {
        if (instance) {
            QObject::connect(instance, &SingleInstance::openRequested, &scene,
                             [open = openWindow(), &studioWindow = application.studioWindow, this] {
                                 log.notice("another start asked for the studio window");
                                 studioWindow.setOpener(open);
                                 studioWindow.bringForward();
                             });
        }
    }

    std::function<void()> openWindow()
    {
        return [this] { scene.openWindow(); };
    }

    StudioScene scene;
    MenuBarItem menuBarItem;
    const platform::Logger log{"app"};

private:
    static StudioScene::Services sceneServices(Groundwork& base, Engines& engines, Take& take)
    {
        StudioScene::Services services;
        services.chain.recordingsInUse = base.recordingsInUse;
        services.chain.prewarmLocal = [service = &engines.transcription,
                                       &tasks = base.tasks](const std::string& modelID) {
            tasks.start([service, modelID](std::stop_token) { return service->prewarm(modelID); });
        };
        services.deck.commands = &take.commands;
        return services;
    }

    MenuBarMenuContent::Services menuServices(Desktop& desktop, Take& take)
    {
        MenuBarMenuContent::Services services;
        services.commands = &take.commands;
        services.isTrusted = [&keys = desktop.keys] { return keys.isTrusted(); };
        services.promptForAccessibility = [&systemSettings = desktop.systemSettings] {
            promptForAccessibility(systemSettings);
        };
        // The user's Quit, which asks about an unsaved edit in the window first.
        services.quit = [this] { scene.quit(); };
        return services;
    }
};

} // namespace
} // namespace parlane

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
    // The user's Library folder and own folders, read once: everything below is handed them.
    const platform::Library library = platform::Library::fromEnvironment(environment);
    const platform::Resources resources = platform::Resources::fromEnvironment(environment);
    const platform::UserFolders userFolders = platform::UserFolders::fromEnvironment(environment);
    if (const auto plugin = preferredPlatformPlugin(environment))
        qputenv("QT_QPA_PLATFORM", plugin->c_str());
    // Qt aborts without a display (from ssh, a text console): said plainly instead.
    auto display = checkDisplay(arguments, environment);
    if (!display) {
        std::fprintf(stderr, "parlane: %s\n", display.error().c_str());
        return 1;
    }

    // A session bus that never answers would hold the start for good, before any window.
    platform::leaveOutSilentSessionBus(std::chrono::seconds(1));
    // Qt's accessibility bridge gets only the bus the paste's look would use, once that bus has answered, through a
    // relay that ends its connection where the bus goes silent.
    platform::ToolkitAccessibilityBus accessibilityBus(userFolders.accessibilityBus);
    QApplication app(argc, argv);
    AccessibleEvents::install();
    accessibilityBus.handOver();
    // Qt's dialogs (the save panel) hold line edits of Qt's own: they say themselves as ours do. Installed after
    // the application, whose own factory it must come before.
    LineEditAccessible::install();
    display->reset();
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
        platform::openDefaultLogFile(library);
        instance.emplace(library.root, userFolders.runtime);
        const SingleInstance::Role role = [&] {
            // Gone, and its window with it, once the start knows how it goes on.
            StartingSign sign(StartingSign::formFor(STDERR_FILENO));
            return instance->start([&sign] { sign.waiting(); });
        }();
        switch (role) {
        case SingleInstance::Role::secondary: return 0;
        case SingleInstance::Role::refused: {
            const Ending ending = notResponding(instance->holder(), library.root);
            std::fprintf(stderr, "%s\n", ending.text().c_str());
            if (endingNeedsWindow(STDERR_FILENO)) {
                // The window draws as every window of the program does; this start makes no other.
                StudioAppearance appearance;
                const KitAnimation animations;
                showEndingNotice("Parlane didn't start", ending);
            }
            return 1;
        }
        case SingleInstance::Role::primary:
        case SingleInstance::Role::unguarded: break;
        }
    }

    Groundwork base(library, resources, userFolders);
    Engines engines(base);
    Desktop desktop(base, environment);
    Application application(base, engines, desktop, environment);
    Take take(base, engines, desktop, application);
    Studio studio(base, engines, desktop, application, take, instance ? &*instance : nullptr);

    // A program moved away from its resources runs without a model catalogue: the log says why.
    if (engines.registry.models().empty())
        studio.log.error("no model catalogue in " + resources.root.string() + ": the program's resources are missing");
    else
        studio.log.notice("resources read from " + resources.root.string());
    studio.log.notice("key binds registered: " + std::to_string(application.app.keyBinds().connections.size()));
    studio.scene.openWindow();
    studio.log.notice("studio window shown on " + std::string(title(studio.scene.root()->screen())));
    // Parlane starts at login: a screen reader switched on later reaches the studio too.
    const auto followedSwitch = accessibilityBus.follow();

    // Lets scripts, tests and the benchmarks see the program come up to its first painted window and shut down
    // cleanly, or go on without its window.
    std::optional<AfterFirstPaint> afterLaunch;
    if (commandLine->afterFirstPaint != CommandLine::AfterFirstPaint::nothing)
        afterLaunch.emplace(studio.scene.window(), commandLine->afterFirstPaint,
                            [&application] { application.app.quitApplication(); });
    return QApplication::exec();
}
