#pragma once
// The nine global key binds: their names (each a shortcut of the hot-key kit with its default chord),
// titles, details, groups and scopes.

#include "model/RawEnum.h"
#include "platform/hotkeys/HotKeyName.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

// When a bind may fire.
enum class KeyBindScope { always, whileRecording };

// The group a bind is listed under; the raw values are the display titles.
enum class KeyBindGroup { global, whileRecording, anywhere };

template <>
struct RawEnumTraits<KeyBindGroup> {
    static constexpr std::array<std::string_view, 3> raw{"Global", "While recording", "Anywhere"};
};

struct KeyBind {
    platform::HotKeyName name;
    std::string title;
    std::optional<std::string> detail;
    KeyBindScope scope = KeyBindScope::always;

    // Identity: the shortcut name.
    const std::string& id() const { return name.rawValue; }

    // All nine binds: the groups in case order, each in its own order.
    static const std::vector<KeyBind>& all();
    // The binds that act only while a take is up (finish, cancel, pause).
    static const std::vector<KeyBind>& inTake();
    // The bind with this id; std::invalid_argument for an id no bind has.
    static const KeyBind& withID(std::string_view id);

    friend bool operator==(const KeyBind&, const KeyBind&) = default;
};

// The group's three binds in order.
const std::vector<KeyBind>& binds(KeyBindGroup group);

// The shortcut names of the binds.
std::vector<platform::HotKeyName> names(const std::vector<KeyBind>& binds);

// The "Start dictation" bind's shortcut name, Option-Space by default.
const platform::HotKeyName& startRecordingBindName();

} // namespace parlane

template <>
struct std::hash<parlane::KeyBind> {
    std::size_t operator()(const parlane::KeyBind& bind) const noexcept { return std::hash<std::string>{}(bind.id()); }
};
