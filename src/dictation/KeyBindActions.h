#pragma once
// What each key bind does when its chord is released: step to the next Style, finish, cancel or pause the
// take that is up, paste the newest take's text again, open the history. Main thread only.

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

} // namespace parlane
