#pragma once
// The ten behaviour switches of the Behaviors screen, in three groups: where each switch's value lives (a
// preference with its shipped default, or the login item) and what must be on for it to be usable.

#include "model/RawEnum.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace parlane {

class UserPreferences;

// The groups of the list column; the raw values are the display titles.
enum class BehaviorGroup { dictation, output, system };

template <>
struct RawEnumTraits<BehaviorGroup> {
    static constexpr std::array<std::string_view, 3> raw{"Dictation", "Output", "System"};
};

// A settable reference to one Boolean property of the preferences record.
struct PreferenceProperty {
    bool (UserPreferences::*get)() const = nullptr;
    void (UserPreferences::*set)(bool) = nullptr;

    bool read(const UserPreferences& preferences) const;
    void write(UserPreferences& preferences, bool value) const;
    friend bool operator==(const PreferenceProperty&, const PreferenceProperty&) = default;
};

struct Behavior {
    // A property of the preferences record with the value it ships with (shown while there is no record).
    struct Preference {
        PreferenceProperty property;
        bool defaultValue = false;
        friend bool operator==(const Preference&, const Preference&) = default;
    };
    // The application's login item: no preference, no default (a reset turns it off).
    struct LaunchAtLogin {
        friend bool operator==(const LaunchAtLogin&, const LaunchAtLogin&) = default;
    };
    using Store = std::variant<Preference, LaunchAtLogin>;

    // The one kind of condition: a property of the record that must be on.
    struct Requirement {
        PreferenceProperty preference;
        friend bool operator==(const Requirement&, const Requirement&) = default;
    };

    // Identifies the row within its group.
    std::string title;
    std::optional<std::string> detail;
    Store store;
    // `requires` is a keyword in C++.
    std::vector<Requirement> requirements;

    friend bool operator==(const Behavior&, const Behavior&) = default;
};

// The behaviours of a group in screen (and reset) order, as a new list each time.
std::vector<Behavior> behaviors(BehaviorGroup group);

// The two properties that other code treats specially.
PreferenceProperty polishEnabledProperty();
PreferenceProperty showInMenuBarProperty();

} // namespace parlane
