#pragma once
// What a model takes and gives: feature names, kinds and array constraints.
#include "platform/coreml/MLFeatureValue.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlane::platform {

struct MLMultiArrayShapeConstraint {
    enum class Type { unspecified, enumerated, range };
    Type type = Type::unspecified;
    std::vector<MLMultiArray::Shape> enumeratedShapes;
    // Per dimension: lower and upper bound; an upper bound below 0 means unbounded.
    std::vector<std::pair<std::int64_t, std::int64_t>> sizeRanges;
};

struct MLMultiArrayConstraint {
    // A dimension below 1 is flexible.
    MLMultiArray::Shape shape;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;
    MLMultiArrayShapeConstraint shapeConstraint;

    bool allowsShape(const MLMultiArray::Shape& candidate) const;
};

struct MLFeatureDescription {
    std::string name;
    MLFeatureType type = MLFeatureType::invalid;
    bool isOptional = false;
    std::optional<MLMultiArrayConstraint> multiArrayConstraint;
};

struct MLModelDescription {
    std::map<std::string, MLFeatureDescription, std::less<>> inputDescriptionsByName;
    std::map<std::string, MLFeatureDescription, std::less<>> outputDescriptionsByName;

    // Builders, so that a description reads as a list of features.
    MLModelDescription& input(const std::string& name, MLMultiArrayConstraint constraint);
    MLModelDescription& input(const std::string& name, MLFeatureType type);
    MLModelDescription& output(const std::string& name, MLMultiArrayConstraint constraint);
    MLModelDescription& output(const std::string& name, MLFeatureType type);
};

} // namespace parlane::platform
