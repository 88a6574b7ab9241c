/*
 * For each bind whose name the kit maps to a chord, records under the bind's id whether that chord
 * is held elsewhere.
 */
#include "app/HotKeyProbe.h"

#include "dictation/KeyBinds.h"
#include "platform/hotkeys/HotKeyKit.h"

namespace parlane {

std::map<std::string, bool> probeHotKeyAvailability(platform::HotKeyKit& kit, const std::vector<KeyBind>& binds)
{
    std::map<std::string, bool> available;
    for (const auto& bind : binds)
        if (kit.chord(bind.name))
            available[bind.id()] = !isChordHeldElsewhere(kit, bind);
    return available;
}

} // namespace parlane
