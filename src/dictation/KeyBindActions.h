#pragma once
// What each key bind does when its chord is released: start or stop a take, step to the next Style, finish,
// cancel or pause the take that is up, paste the newest take's text again, open the history, polish the newest
// take again. The take's commands are the application's TakeCommands. Main thread only.

#include "platform/async/Signal.h"

#include <functional>
#include <vector>

namespace parlane {

namespace platform {
class HotKeyKit;
class ModelContainer;
} // namespace platform

class TakeCommands;
struct Style;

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
// in-take binds off until a take is up, all on `kit`. Both start chords toggle a take through `commands` (either
// stops the take that is up, whatever its mode). The container and the commands must outlive the registration.
[[nodiscard]] KeyBindRegistration registerKeyBindActions(platform::HotKeyKit& kit, platform::ModelContainer& container,
                                                         TakeCommands& commands, KeyBindActionHooks hooks);

// The current Style becomes the next one of the roster (wrapping), saved, and the HUD shows it; nothing
// without a preferences record.
void cycleStyleFromBind(platform::ModelContainer& container, const std::function<void(const Style&)>& showStyleHUD);

} // namespace parlane
