/*
 * Builds the array shortcut on the subclass's featureValue, giving a default MLMultiArray when the
 * name is absent.
 */
#include "platform/coreml/MLFeatureProvider.h"

namespace parlane::platform {

MLMultiArray MLFeatureProvider::multiArray(const std::string& name) const
{
    auto value = featureValue(name);
    return value ? value->multiArrayValue() : MLMultiArray{};
}

} // namespace parlane::platform
