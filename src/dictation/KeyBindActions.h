#pragma once
// What each key bind does when its chord is released: start or stop a take, step to the next Style, finish,
// cancel or pause the take that is up, paste the newest take's text again, open the history, polish the newest
// take again. Main thread only.

#include "platform/async/Signal.h"

#include <functional>
#include <memory>
#include <vector>

namespace parlane {

namespace platform {
class ModelContainer;
class Workspace;
} // namespace platform

class DictationSession;
class SessionViewModel;
class TextDelivery;
struct Style;

// Posted with no object and no user info; the recording view of the take that is up observes them.
inline constexpr const char* kStopRecordSheet = "parlane.stopRecordSheet";
inline constexpr const char* kCancelRecordSheet = "parlane.cancelRecordSheet";
inline constexpr const char* kTogglePauseRecording = "parlane.togglePauseRecording";

// What the actions reach above dictation: the Style HUD and the studio window at its History screen.
struct KeyBindActionHooks {
    std::function<void(const Style&)> showStyleHUD;
    std::function<void()> openHistory;
};

// The key-up handlers of the binds; dropping it removes them. The application keeps it for the process.
class KeyBindRegistration {
public:
    std::vector<platform::Connection> connections;
};

// Retires old colliding default chords, adds each bind's key-up handler in bind order, and switches the
// in-take binds off until a take is up. The container must outlive the registration.
[[nodiscard]] KeyBindRegistration registerKeyBindActions(platform::ModelContainer& container, KeyBindActionHooks hooks);

// Both start chords stop the take that is up, whatever its mode. Otherwise they ask the shared coordinator for a
// take with the transcript-only flag and show the shared panel manager's panel, with the application in front now
// as the take's target (only brought to the front if the coordinator says a take is up). Without a panel manager
// nothing is asked for.
void toggleTakeFromBind(platform::ModelContainer& container, bool transcriptOnly, platform::Workspace& workspace);
void toggleTakeFromBind(platform::ModelContainer& container, bool transcriptOnly);

// The current Style becomes the next one of the roster (wrapping), saved, and the HUD shows it; nothing
// without a preferences record.
void cycleStyleFromBind(platform::ModelContainer& container, const std::function<void(const Style&)>& showStyleHUD);

// Posts the notification only while a take is up.
void postWhileTakeUp(const char* name);

// The newest take; none for an empty store or a failed fetch.
std::shared_ptr<DictationSession> latestSession(platform::ModelContainer& container);

// Pastes the newest take's final text into the application in front, whatever the automatic-paste switch
// says; it stays on the clipboard unless the preferences say otherwise.
void pasteLastResult(platform::ModelContainer& container, TextDelivery& delivery, platform::Workspace& workspace);
void pasteLastResult(platform::ModelContainer& container);

// Polishes the newest take's transcript again in the current Style, with the coordinator's phase `polishing`
// meanwhile, saves it and delivers the new final text to the application that was in front when the chord was
// released (paste and keep-on-clipboard as the preferences say). Nothing while a take is up, without a newest take,
// with an empty transcript on it, or without a preferences record. A newer re-polish supersedes a running one: the
// older is cancelled and records, saves, delivers and moves the phase not at all. The delivery must outlive the run.
void repolishLast(platform::ModelContainer& container, TextDelivery& delivery, platform::Workspace& workspace);
void repolishLast(platform::ModelContainer& container);

// The view model of the re-polish that runs now; none when none does.
const std::shared_ptr<SessionViewModel>& repolishHolder();

} // namespace parlane
