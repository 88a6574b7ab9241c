#include "app/HotKeyProbe.h"

#include "dictation/KeyBinds.h"
#include "platform/hotkeys/HotKeyKit.h"

namespace parlane {

std::map<std::string, bool> probeHotKeyAvailability(const std::vector<KeyBind>& binds)
{
    auto& kit = platform::HotKeyKit::shared();
    std::map<std::string, bool> available;
    for (const auto& bind : binds)
        if (kit.chord(bind.name))
            available[bind.id()] = !isChordHeldElsewhere(bind);
    return available;
}

} // namespace parlane
