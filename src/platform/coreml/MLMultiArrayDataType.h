/*
 * Lists the element types a multi-array can hold, with their sizes in bytes and the names used in
 * error texts.
 */
#pragma once
#include <cstddef>
#include <string_view>

namespace parlane::platform {

enum class MLMultiArrayDataType { float16, float32, float64, int32 };

// Bytes of one element: float16 2, double 8, the others 4.
constexpr std::size_t elementSize(MLMultiArrayDataType type)
{
    switch (type) {
    case MLMultiArrayDataType::float16: return 2;
    case MLMultiArrayDataType::float64: return 8;
    // Covers float32 and int32, which both take 4 bytes.
    default: return 4;
    }
}

constexpr std::string_view toString(MLMultiArrayDataType type)
{
    switch (type) {
    case MLMultiArrayDataType::float16: return "Float16";
    case MLMultiArrayDataType::float32: return "Float32";
    case MLMultiArrayDataType::float64: return "Double";
    case MLMultiArrayDataType::int32: return "Int32";
    }
    // Reached only by a value outside the enumerators.
    return "Unknown";
}

} // namespace parlane::platform
