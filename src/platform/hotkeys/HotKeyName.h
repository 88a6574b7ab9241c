#pragma once
// A named shortcut of the hot-key kit: the name identifies the stored chord; a name whose chord was never
// stored starts with its default.

#include "platform/hotkeys/KeyChord.h"

#include <functional>
#include <optional>
#include <string>

namespace parlane::platform {

struct HotKeyName {
    std::string rawValue;
    std::optional<KeyChord> defaultChord;

    friend bool operator==(const HotKeyName&, const HotKeyName&) = default;
};

} // namespace parlane::platform

template <>
struct std::hash<parlane::platform::HotKeyName> {
    std::size_t operator()(const parlane::platform::HotKeyName& name) const noexcept
    {
        return std::hash<std::string>{}(name.rawValue);
    }
};
