#include "dictation/KeyChordCapture.h"

#include "dictation/KeyBind.h"
#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "platform/hotkeys/HotKeyKit.h"
#include "platform/hotkeys/KeyboardGrab.h"
#include "platform/hotkeys/LocalKeyMonitor.h"

namespace parlane {

KeyChordCapture::KeyChordCapture(platform::HotKeyKit& kit, const RecordingCoordinator& coordinator)
    : kit_(kit), coordinator_(coordinator)
{
}

KeyChordCapture::~KeyChordCapture() = default;

void KeyChordCapture::start(Callback callback)
{
    stop();
    kit_.disable(names(KeyBind::all()));
    const auto deliver = std::make_shared<Callback>(std::move(callback));
    // The monitor and the grab live inside this object, so their handlers never outlive it.
    monitor_ = platform::LocalKeyMonitor::add([this, deliver](std::optional<platform::KeyChord> chord) {
        if (!chord)
            return true; // a bare modifier or a key we have no code for: keep waiting
        // Stopping drops this handler: keep what the call needs on the stack.
        const auto callback = deliver;
        stop();
        if (chord->keyCode == platform::carbon::key::escape)
            (*callback)(std::nullopt);
        else
            (*callback)(chord);
        return true;
    });
    if (!monitor_)
        return;
    keyboard_ = platform::KeyboardGrab::take([this, deliver] {
        const auto callback = deliver;
        stop();
        (*callback)(std::nullopt);
    });
}

void KeyChordCapture::stop()
{
    keyboard_.reset();
    if (!monitor_)
        return;
    monitor_.reset();
    std::vector<KeyBind> always;
    for (const auto& bind : KeyBind::all())
        if (bind.scope == KeyBindScope::always)
            always.push_back(bind);
    kit_.enable(names(always));
    setInTakeBindsEnabled(kit_, coordinator_.isRecording());
}

} // namespace parlane
