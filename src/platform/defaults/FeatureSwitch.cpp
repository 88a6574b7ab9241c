/*
 * Answers a switch from its Definition on each isOn call: an exact environment match decides
 * first, then the stored defaults value, then the built-in default.
 */
#include "platform/defaults/FeatureSwitch.h"

#include <algorithm>
#include <cstdlib>

namespace parlane::platform {

FeatureSwitch::FeatureSwitch(Definition definition) : definition_(std::move(definition))
{
}

bool FeatureSwitch::isOn(const UserDefaults& defaults) const
{
    // An unset variable, or a value in neither list, falls through to the stored defaults.
    if (const char* value = std::getenv(definition_.environmentVariable.c_str())) {
        auto in = [value](const std::vector<std::string>& list) {
            return std::find(list.begin(), list.end(), value) != list.end();
        };
        if (in(definition_.environmentOn))
            return true;
        if (in(definition_.environmentOff))
            return false;
    }
    if (auto stored = defaults.object(definition_.defaultsKey)) {
        if (auto b = stored->get<bool>())
            return *b;
        // With strictness off, a stored value that asBool cannot read counts as off; it does not
        // fall through to the built-in default.
        if (!definition_.strictDefaultsBoolean)
            return stored->asBool().value_or(false);
    }
    return definition_.builtInDefault;
}

} // namespace parlane::platform
