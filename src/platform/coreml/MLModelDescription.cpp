/*
 * Decides which array shapes a feature's constraint accepts, and builds model descriptions through
 * chained input and output calls. allowsShape dispatches on the constraint kind: an enumerated
 * list needs an exact match, ranges bound each dimension, and an unspecified constraint compares
 * against a fixed shape. Each builder call adds or replaces a named, non-optional feature and
 * returns the description.
 */
#include "platform/coreml/MLModelDescription.h"

#include <algorithm>

namespace parlane::platform {
namespace {

// Dimensions below 1 match anything and an empty pattern accepts any shape; for example, [1, -1,
// 80] accepts [1, 300, 80] but not [2, 300, 80] or [1, 80].
bool matchesWithFlexibleDimensions(const MLMultiArray::Shape& pattern, const MLMultiArray::Shape& candidate)
{
    if (pattern.empty())
        return true;
    if (pattern.size() != candidate.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] >= 1 && pattern[i] != candidate[i])
            return false;
    return true;
}

MLFeatureDescription arrayFeature(const std::string& name, MLMultiArrayConstraint constraint)
{
    return MLFeatureDescription{name, MLFeatureType::multiArray, false, std::move(constraint)};
}

} // namespace

bool MLMultiArrayConstraint::allowsShape(const MLMultiArray::Shape& candidate) const
{
    switch (shapeConstraint.type) {
    case MLMultiArrayShapeConstraint::Type::enumerated:
        return std::ranges::find(shapeConstraint.enumeratedShapes, candidate) != shapeConstraint.enumeratedShapes.end();
    // Ranks must agree, and each dimension must be at least first and, when second is
    // non-negative, at most second; so {1, -1} has no upper bound.
    case MLMultiArrayShapeConstraint::Type::range: {
        const auto& ranges = shapeConstraint.sizeRanges;
        if (ranges.size() != candidate.size())
            return false;
        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (candidate[i] < ranges[i].first || (ranges[i].second >= 0 && candidate[i] > ranges[i].second))
                return false;
        return true;
    }
    case MLMultiArrayShapeConstraint::Type::unspecified: return matchesWithFlexibleDimensions(shape, candidate);
    }
    return false;
}

MLModelDescription& MLModelDescription::input(const std::string& name, MLMultiArrayConstraint constraint)
{
    inputDescriptionsByName.insert_or_assign(name, arrayFeature(name, std::move(constraint)));
    return *this;
}

MLModelDescription& MLModelDescription::input(const std::string& name, MLFeatureType type)
{
    inputDescriptionsByName.insert_or_assign(name, MLFeatureDescription{name, type, false, std::nullopt});
    return *this;
}

MLModelDescription& MLModelDescription::output(const std::string& name, MLMultiArrayConstraint constraint)
{
    outputDescriptionsByName.insert_or_assign(name, arrayFeature(name, std::move(constraint)));
    return *this;
}

MLModelDescription& MLModelDescription::output(const std::string& name, MLFeatureType type)
{
    outputDescriptionsByName.insert_or_assign(name, MLFeatureDescription{name, type, false, std::nullopt});
    return *this;
}

} // namespace parlane::platform
