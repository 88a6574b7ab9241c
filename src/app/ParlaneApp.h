#pragma once
// The application object: the one store container of the process (carried over from the old container and
// opened before anything else) with the journal of the takes it could not save yet, whether the onboarding sheet
// is up, the behaviour settings the menu-bar item follows, and the key-bind handlers over the container. Made once
// on the main thread before any window.

#include "app/AppServices.h"
#include "app/BehaviorSettings.h"
#include "dictation/KeyBindActions.h"
#include "platform/async/Observable.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/TaskScope.h"
#include "platform/base/Environment.h"
#include "platform/files/Library.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class Clock;
class ModelContainer;
class UserDefaults;
} // namespace platform

class PendingTakeJournal;
class TakeCommands;

// Carries the old install's data from the user's `home` folder into the Library folder (nothing on a test host) and
// opens the store there ("default.store"; in memory on a test host). Never fails. `dictationRuns`: whether a speech
// engine runs here, for the notice of a store that could not be opened.
std::unique_ptr<platform::ModelContainer> bootstrapStore(const platform::Environment& environment,
                                                         const platform::Library& library,
                                                         const std::filesystem::path& home,
                                                         platform::UserDefaults& defaults, bool dictationRuns = true);

class ParlaneApp {
public:
    // Bootstraps the store in `library`. Keeps `defaults`, `services` and `clock` (the quit's bound runs on it),
    // which outlive it.
    ParlaneApp(const platform::Environment& environment, platform::Library library, platform::UserDefaults& defaults,
               AppServices services, platform::Clock& clock);
    ~ParlaneApp();
    ParlaneApp(const ParlaneApp&) = delete;
    ParlaneApp& operator=(const ParlaneApp&) = delete;

    platform::ModelContainer& sharedModelContainer() const { return *sharedModelContainer_; }
    // Whether the onboarding sheet is up; false at start.
    platform::Observable<bool>& showOnboarding() { return showOnboarding_; }
    BehaviorSettings& behaviors() const { return services_.behaviors; }
    const platform::Environment& environment() const { return environment_; }
    // The user's Library folder.
    const platform::Library& library() const { return library_; }
    // The application's defaults.
    platform::UserDefaults& defaults() const { return defaults_; }
    // The clock the application's own waits run on.
    platform::Clock& clock() const { return clock_; }
    const AppServices& services() const { return services_; }
    // Installs the key binds' handlers with the take's `commands` and `hooks`. The takes come after the store, so
    // the commands are made after the application: they stay until removeKeyBinds().
    void installKeyBinds(TakeCommands& commands, KeyBindActionHooks hooks);
    void removeKeyBinds() { keyBinds_ = {}; }
    const KeyBindRegistration& keyBinds() const { return keyBinds_; }
    // The application's task scope (its services'): quitting closes it (cancels and awaits every task it keeps).
    platform::TaskScope& tasks() { return services_.tasks; }

    // The one way out of the application, whoever asks (Quit Parlane, Ctrl+Q, the launch option, the session's
    // end): closes the task scope, so that the work under way is cancelled and awaited, hands the clipboard's text
    // to the desktop's clipboard manager, then ends the main loop with 0. Work that does not heed its stop, or a
    // slow manager, holds the quit up for kQuitBound at most. Asked again while it runs, nothing more happens. It
    // asks nothing: the user's Quit comes through the studio scene, which asks about an unsaved edit first.
    void quitApplication();
    bool isQuitting() const { return quitting_; }
    static constexpr double kQuitBound = 5.0;

    // Keeps a start-up warm-up so that it ends with the application: cancelled when the application goes.
    void keep(platform::TaskHandle<void> task);
    // Warm-ups kept and not finished.
    std::size_t runningWarmUps() const;
    // Keeps the usage reconciliation under way, cancelled when the application goes; a new one cancels the one
    // before, which then raises nothing.
    void keepReconciliation(platform::TaskHandle<void> task);
    bool reconciling() const { return !reconciliation_.isFinished(); }

private:
    platform::Environment environment_;
    platform::Library library_;
    platform::UserDefaults& defaults_;
    AppServices services_;
    std::unique_ptr<platform::ModelContainer> sharedModelContainer_;
    // The takes the store could not save yet, kept beside a store on disk until it can.
    std::unique_ptr<PendingTakeJournal> pendingTakes_;
    platform::Observable<bool> showOnboarding_{false};
    KeyBindRegistration keyBinds_;
    std::vector<platform::TaskHandle<void>> warmUps_;
    platform::TaskHandle<void> reconciliation_;
    platform::Clock& clock_;
    bool quitting_ = false;
    // Ends the quit's wait on the bound once the scope has closed, so the bound's timer goes with it.
    std::stop_source quitBound_;
};

} // namespace parlane
