#pragma once
// The recognizer's operations on neural-engine-aligned arrays. Failures are
// DomainError of the domain "ANEOptimizer": -1 allocation, -2 view bounds, -3 type.
#include "speech/common/CoreML.h"

namespace murmurik {

struct ANEOptimizer {
    static constexpr const char* errorDomain = "ANEOptimizer";
    static constexpr std::size_t storageAlignment = 64;
    static constexpr std::int64_t rowElementMultiple = 16;

    // Not zero-filled.
    static MLMultiArray createAlignedArray(const Shape& shape, MLMultiArrayDataType type);
    static Shape alignedStrides(const Shape& shape);
    static MLMultiArray createZeroCopyView(const MLMultiArray& source, const Shape& shape, std::int64_t offset);
    // A float16 copy of a float32 array, element by element through both layouts.
    static MLMultiArray convertToFloat16(const MLMultiArray& input);
    static void prefetch(const MLMultiArray& array);
};

// A float array from the aligned allocator, not zero-filled; failures as createAlignedArray.
inline MLMultiArray makeAlignedMultiArray(const Shape& shape, MLMultiArrayDataType type)
{
    return ANEOptimizer::createAlignedArray(shape, type);
}

} // namespace murmurik
