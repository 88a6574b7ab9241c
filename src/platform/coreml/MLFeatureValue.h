#pragma once
// One input or output value of a model.
#include "platform/coreml/MLMultiArray.h"

#include <cstdint>
#include <string>
#include <variant>

namespace parlane::platform {

enum class MLFeatureType { invalid, int64, doubleType, string, multiArray };

class MLFeatureValue {
public:
    MLFeatureValue() = default;
    MLFeatureValue(MLMultiArray array) : value_(std::move(array)) {}
    static MLFeatureValue int64(std::int64_t v) { return MLFeatureValue(Value(v)); }
    static MLFeatureValue doubleValue(double v) { return MLFeatureValue(Value(v)); }
    static MLFeatureValue string(std::string v) { return MLFeatureValue(Value(std::move(v))); }

    MLFeatureType type() const;
    // The array, or a null handle when the value is not a multi-array.
    MLMultiArray multiArrayValue() const;
    std::int64_t int64Value() const;
    double doubleValue() const;
    std::string stringValue() const;

private:
    using Value = std::variant<std::monostate, std::int64_t, double, std::string, MLMultiArray>;
    explicit MLFeatureValue(Value value) : value_(std::move(value)) {}
    Value value_;
};

} // namespace parlane::platform
