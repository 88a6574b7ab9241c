#pragma once
// Whether each bind's chord could start its action: a chord another program grabbed would never reach us.
// Chords our own live binds hold count as available and keep their grab (the kit answers them from its
// registry). Main thread.

#include "dictation/KeyBind.h"

#include <map>
#include <string>
#include <vector>

namespace parlane {

namespace platform {
class HotKeyKit;
}

// Bind name → available, for each bind that has a chord in `kit`; a bind without one gets no entry. Without an X
// server every chord counts as available.
std::map<std::string, bool> probeHotKeyAvailability(platform::HotKeyKit& kit, const std::vector<KeyBind>& binds);

} // namespace parlane
