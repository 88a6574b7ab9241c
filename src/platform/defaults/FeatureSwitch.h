#pragma once
// A Boolean switch read in this order: the environment variable, the user-defaults Boolean, the built-in default.
// Read afresh on every call.

#include "platform/defaults/UserDefaults.h"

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

    // The switch's current answer, with `defaults` as the defaults.
    bool isOn(const UserDefaults& defaults) const;

    const Definition& definition() const { return definition_; }

private:
    Definition definition_;
};

} // namespace parlane::platform
