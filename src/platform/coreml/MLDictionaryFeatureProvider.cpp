/*
 * Answers the provider interface from the map: the names are copied into a std::set, and a lookup
 * returns a copy of the value, or nullopt when the name is absent.
 */
#include "platform/coreml/MLDictionaryFeatureProvider.h"

namespace parlane::platform {

std::set<std::string> MLDictionaryFeatureProvider::featureNames() const
{
    std::set<std::string> names;
    for (const auto& [name, value] : features_)
        names.insert(name);
    return names;
}

std::optional<MLFeatureValue> MLDictionaryFeatureProvider::featureValue(const std::string& name) const
{
    auto found = features_.find(name);
    if (found == features_.end())
        return std::nullopt;
    return found->second;
}

} // namespace parlane::platform
