#pragma once
// Named feature values: the inputs handed to a model and the outputs it gives back.
#include "platform/coreml/MLFeatureValue.h"

#include <optional>
#include <set>
#include <string>

namespace parlane::platform {

class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;
    virtual std::set<std::string> featureNames() const = 0;
    virtual std::optional<MLFeatureValue> featureValue(const std::string& name) const = 0;

    // The named multi-array, or a null handle when it is missing or not an array.
    MLMultiArray multiArray(const std::string& name) const;
};

} // namespace parlane::platform
