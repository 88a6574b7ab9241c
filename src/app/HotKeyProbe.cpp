#include "app/HotKeyProbe.h"

#include "platform/hotkeys/HotKeyKit.h"

namespace parlane {

std::map<std::string, bool> probeHotKeyAvailability(const std::vector<KeyBind>& binds)
{
    auto& kit = platform::HotKeyKit::shared();
    std::map<std::string, bool> available;
    for (const auto& bind : binds)
        if (const auto chord = kit.chord(bind.name))
            available[bind.id()] = kit.isChordAvailable(*chord);
    return available;
}

} // namespace parlane
