/*
 * Reads a feature value held in a variant. type() maps the variant's alternative to MLFeatureType.
 * Each accessor returns its own alternative, converts between int64 and double, or else gives a
 * default: 0, an empty string or a null array.
 */
#include "platform/coreml/MLFeatureValue.h"

namespace parlane::platform {

MLFeatureType MLFeatureValue::type() const
{
    // These cases follow the order of the Value variant (monostate, int64, double, string,
    // multi-array), so reordering it changes them.
    switch (value_.index()) {
    case 1: return MLFeatureType::int64;
    case 2: return MLFeatureType::doubleType;
    case 3: return MLFeatureType::string;
    case 4: return MLFeatureType::multiArray;
    default: return MLFeatureType::invalid;
    }
}

MLMultiArray MLFeatureValue::multiArrayValue() const
{
    if (auto* array = std::get_if<MLMultiArray>(&value_))
        return *array;
    return {};
}

std::int64_t MLFeatureValue::int64Value() const
{
    if (auto* v = std::get_if<std::int64_t>(&value_))
        return *v;
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (auto* d = std::get_if<double>(&value_))
        return static_cast<std::int64_t>(*d);
    return 0;
}

double MLFeatureValue::doubleValue() const
{
    if (auto* d = std::get_if<double>(&value_))
        return *d;
    if (auto* v = std::get_if<std::int64_t>(&value_))
        return static_cast<double>(*v);
    return 0;
}

std::string MLFeatureValue::stringValue() const
{
    if (auto* s = std::get_if<std::string>(&value_))
        return *s;
    return {};
}

} // namespace parlane::platform
