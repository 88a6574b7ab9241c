#pragma once
// A Boolean switch read in this order: an in-process override (tests), the environment variable, the
// user-defaults Boolean, the built-in default. Read afresh on every call.

#include "platform/defaults/UserDefaults.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlane::platform {

class FeatureSwitch {
public:
    struct Definition {
        std::string defaultsKey;         // e.g. "polishPrefixCache"
        std::string environmentVariable; // e.g. "PARLANE_POLISH_PREFIX_CACHE"
        bool builtInDefault = false;
        std::vector<std::string> environmentOn{"1"}; // exact values that turn it on
        std::vector<std::string> environmentOff{};   // exact values that turn it off; others fall through
        bool strictDefaultsBoolean = true;           // only a stored Boolean counts (else any Boolean-like value)
    };

    explicit FeatureSwitch(Definition definition);

    // The switch's current answer from `defaults` (the standard defaults when none given).
    bool isOn() const;
    bool isOn(const UserDefaults& defaults) const;

    // The override slot: set decides every read; nullopt clears it. Thread-safe.
    void setOverride(std::optional<bool> value);
    std::optional<bool> override() const;

    const Definition& definition() const { return definition_; }

private:
    Definition definition_;
    mutable std::mutex mutex_;
    std::optional<bool> override_;
};

// Sets a switch's override for the life of the object.
class ScopedSwitchOverride {
public:
    ScopedSwitchOverride(FeatureSwitch& feature, bool value) : feature_(feature) { feature_.setOverride(value); }
    ~ScopedSwitchOverride() { feature_.setOverride(std::nullopt); }
    ScopedSwitchOverride(const ScopedSwitchOverride&) = delete;
    ScopedSwitchOverride& operator=(const ScopedSwitchOverride&) = delete;

private:
    FeatureSwitch& feature_;
};

} // namespace parlane::platform
