/*
 * Wires each key bind's key-up handler to its action on the hot-key kit and collects the resulting
 * connections in one registration, whose lifetime is the handlers' lifetime. The take actions go
 * through TakeCommands with the model container. The Style step changes the preferences record,
 * saves it and hands the resolved Style to the HUD hook. Registration retires old colliding
 * defaults first and ends with the in-take binds switched off.
 */
#include "dictation/KeyBindActions.h"

#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "dictation/TakeCommands.h"
#include "model/StyleRoster.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/store/ModelContainer.h"

#include <string_view>

namespace parlane {

KeyBindRegistration registerKeyBindActions(platform::HotKeyKit& kit, platform::ModelContainer& container,
                                           TakeCommands& commands, KeyBindActionHooks hooks)
{
    // The retirement checks its own flag in the defaults, so it only does work on the first
    // registration in a defaults domain.
    retireCollidingDefaults(kit, kit.defaults());
    KeyBindRegistration registration;
    // KeyBind::withID throws std::invalid_argument for an id no bind has, so a misspelled id here
    // makes registration fail at once instead of leaving a bind silently without an action.
    const auto add = [&](std::string_view id, std::function<void()> action) {
        registration.connections.push_back(kit.onKeyUp(KeyBind::withID(id).name, std::move(action)));
    };
    // Raw pointers are captured, so the container and the commands must outlive the registration's
    // connections.
    auto* store = &container;
    auto* take = &commands;
    // The two start binds differ only in this flag: this one passes false and startTranscriptOnly
    // passes true.
    add("startRecording", [store, take] { take->toggle(*store, false); });
    add("startTranscriptOnly", [store, take] { take->toggle(*store, true); });
    add("cycleStyle", [store, show = hooks.showStyleHUD] { cycleStyleFromBind(*store, show); });
    add("finishRecording", [take] { take->finish(); });
    add("cancelRecording", [take] { take->cancel(); });
    add("pauseRecording", [take] { take->togglePause(); });
    add("pasteLastResult", [store, take] { take->pasteLastResult(*store); });
    // The hook is tested each time the bind fires, so an empty openHistory makes the chord do
    // nothing.
    add("openHistory", [open = hooks.openHistory] {
        if (open)
            open();
    });
    add("repolishLast", [store, take] { take->repolishLast(*store); });
    // Finish, cancel and pause stay off until something switches the in-take binds on for a take.
    setInTakeBindsEnabled(kit, false);
    return registration;
}

// Without a preferences record it returns before any change or save, and the HUD is not shown.
void cycleStyleFromBind(platform::ModelContainer& container, const std::function<void(const Style&)>& showStyleHUD)
{
    auto& context = container.mainContext();
    const auto preferences = fetchPreferences(context);
    if (!preferences)
        return;
    // cycleCurrentStyle moves the record's current Style over the roster's cycle list and answers
    // the new one.
    const auto next = preferences->cycleCurrentStyle(StyleRoster::cycleList(context));
    try {
        context.save();
    } catch (const std::exception&) {
        // The change stays pending for the next save; the HUD still shows the new Style.
    }
    // The Style is resolved from the same context, so the HUD shows the change whether or not the
    // save succeeded.
    const Style style = StyleRoster::resolve(next, context);
    if (showStyleHUD)
        showStyleHUD(style);
}

} // namespace parlane
