#include "dictation/KeyBindActions.h"

#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "dictation/TakeCommands.h"
#include "dictation/TextDelivery.h"
#include "model/DictationSession.h"
#include "model/StyleRoster.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/store/ModelContainer.h"
#include "platform/workspace/Workspace.h"

namespace parlane {

namespace {

const KeyBind& bindNamed(std::string_view id)
{
    for (const auto& bind : KeyBind::all())
        if (bind.id() == id)
            return bind;
    throw std::logic_error("no key bind " + std::string(id));
}

} // namespace

KeyBindRegistration registerKeyBindActions(platform::HotKeyKit& kit, platform::ModelContainer& container,
                                           TakeCommands& commands, KeyBindActionHooks hooks)
{
    retireCollidingDefaults(kit, kit.defaults());
    KeyBindRegistration registration;
    const auto add = [&](std::string_view id, std::function<void()> action) {
        registration.connections.push_back(kit.onKeyUp(bindNamed(id).name, std::move(action)));
    };
    auto* store = &container;
    auto* take = &commands;
    add("startRecording", [store, take] { take->toggle(*store, false); });
    add("startTranscriptOnly", [store, take] { take->toggle(*store, true); });
    add("cycleStyle", [store, show = hooks.showStyleHUD] { cycleStyleFromBind(*store, show); });
    add("finishRecording", [take] { take->finish(); });
    add("cancelRecording", [take] { take->cancel(); });
    add("pauseRecording", [take] { take->togglePause(); });
    add("pasteLastResult", [store, take] { take->pasteLastResult(*store); });
    add("openHistory", [open = hooks.openHistory] {
        if (open)
            open();
    });
    add("repolishLast", [store, take] { take->repolishLast(*store); });
    setInTakeBindsEnabled(kit, false);
    return registration;
}

void cycleStyleFromBind(platform::ModelContainer& container, const std::function<void(const Style&)>& showStyleHUD)
{
    auto& context = container.mainContext();
    const auto preferences = fetchPreferences(context);
    if (!preferences)
        return;
    const auto next = preferences->cycleCurrentStyle(StyleRoster::cycleList(context));
    try {
        context.save();
    } catch (const std::exception&) {
        // The change stays pending for the next save; the HUD still shows the new Style.
    }
    const Style style = StyleRoster::resolve(next, context);
    if (showStyleHUD)
        showStyleHUD(style);
}

std::shared_ptr<DictationSession> latestSession(platform::ModelContainer& container)
{
    try {
        auto newest = container.mainContext().fetch(
            platform::FetchDescriptor<DictationSession>().sortBy("createdAt", platform::SortOrder::reverse).limit(1));
        return newest.empty() ? nullptr : newest.front();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void pasteLastResult(platform::ModelContainer& container, TextDelivery& delivery, platform::Workspace& workspace)
{
    const auto session = latestSession(container);
    if (!session)
        return;
    const auto preferences = fetchPreferences(container.mainContext());
    const bool keep = preferences ? preferences->alwaysCopyToClipboardOrDefault() : true;
    delivery.deliver(session->editedText(), workspace.frontmostApplication(), true, keep);
}

} // namespace parlane
