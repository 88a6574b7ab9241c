/*
 * Declares a provider backed by a name-to-value map; its std::less<> comparator lets lookups take
 * any type comparable with std::string without building one.
 */
#pragma once
#include "platform/coreml/MLFeatureProvider.h"

#include <map>

namespace parlane::platform {

// A provider over a fixed map of values.
class MLDictionaryFeatureProvider : public MLFeatureProvider {
public:
    using Features = std::map<std::string, MLFeatureValue, std::less<>>;

    MLDictionaryFeatureProvider() = default;
    explicit MLDictionaryFeatureProvider(Features features) : features_(std::move(features)) {}

    std::set<std::string> featureNames() const override;
    std::optional<MLFeatureValue> featureValue(const std::string& name) const override;

    const Features& features() const { return features_; }
    // Adds or replaces, so setting the same name twice keeps only the last value.
    void set(const std::string& name, MLFeatureValue value) { features_.insert_or_assign(name, std::move(value)); }

private:
    Features features_;
};

} // namespace parlane::platform
