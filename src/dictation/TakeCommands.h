#pragma once
// The one owner of what a user can ask of a take: start one (with or without the polish), finish, cancel, pause or
// resume the take that is up, paste the newest take's text again and polish it again. The key binds, the menu-bar
// menu and the capture deck all call it; the take itself is the panel's. The application makes one and passes it
// down. Main thread.

#include "dictation/PolishEngines.h"
#include "dictation/TakePanel.h"
#include "platform/async/Lifetime.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace parlane {

namespace platform {
class ModelContainer;
class ModelContext;
class TaskScope;
class Workspace;
} // namespace platform

class DictationSession;
class RecordingCoordinator;
class SessionViewModel;
class TextDelivery;
class UserPreferences;

class TakeCommands {
public:
    // The coordinator, the panel, the workspace, the delivery and the polish engines must outlive the commands.
    // A re-polish is kept by `tasks` too, when given.
    TakeCommands(RecordingCoordinator& coordinator, TakePanel& panel, platform::Workspace& workspace,
                 TextDelivery& delivery, PolishEngines engines, platform::TaskScope* tasks = nullptr);
    // A re-polish still running is cancelled; its end then touches nothing.
    ~TakeCommands();
    TakeCommands(const TakeCommands&) = delete;
    TakeCommands& operator=(const TakeCommands&) = delete;

    // The coordinator decides: a new take opens the panel over the application in front now, its target; with a
    // take already up the panel only comes to the front. `transcriptOnly` is "Transcript only".
    void start(platform::ModelContainer& container, bool transcriptOnly);
    // A start chord or the deck's button: finishes the take that is up, whatever its mode; otherwise starts one.
    void toggle(platform::ModelContainer& container, bool transcriptOnly);
    // Each reaches the take only while one is up.
    void finish();
    void cancel();
    void togglePause();

    // The newest take; none for an empty store or a failed fetch.
    static std::shared_ptr<DictationSession> latestSession(platform::ModelContainer& container);

    // Pastes the newest take's final text into the application in front, whatever the automatic-paste switch
    // says; it stays on the clipboard unless the preferences say otherwise.
    void pasteLastResult(platform::ModelContainer& container);
    // Polishes the newest take's transcript again in the current Style, with the coordinator's phase `polishing`
    // meanwhile, saves it and delivers the new final text to the application that was in front when it was asked
    // for (paste and keep-on-clipboard as the preferences say). Nothing while a take is up, without a newest take,
    // with an empty transcript on it, or without a preferences record. A newer re-polish supersedes a running one:
    // the older is cancelled and records, saves, delivers and moves the phase not at all. The container must outlive
    // the re-polish.
    void repolishLast(platform::ModelContainer& container);
    // The view model of the re-polish that runs now; none when none does.
    const std::shared_ptr<SessionViewModel>& repolishing() const;

private:
    // Waits for the re-polish, then ends it: phase, save, delivery. A re-polish superseded meanwhile does none of it.
    QCoro::Task<void> finishRepolish(std::shared_ptr<SessionViewModel> model, platform::ModelContext& context,
                                     std::shared_ptr<UserPreferences> preferences,
                                     std::optional<platform::RunningApplication> callerApp);

    RecordingCoordinator& coordinator_;
    TakePanel& panel_;
    platform::Workspace& workspace_;
    TextDelivery& delivery_;
    PolishEngines engines_;
    platform::TaskScope* tasks_;
    // Keeps the running re-polish's view model alive until that re-polish ends.
    std::shared_ptr<SessionViewModel> repolishing_;
    platform::Lifetime lifetime_;
};

} // namespace parlane
