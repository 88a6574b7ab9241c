/*
 * Wraps the aligned-memory utilities for the recognizer and turns their failures into DomainError
 * values of its own domain. Allocation, view creation and float16 conversion all rely on the
 * stride layout the utilities choose for a shape. A view is checked against its source before it
 * is built, and conversion allocates an aligned float16 destination and copies into it element by
 * element.
 */
#include "speech/recognizer/ANEOptimizer.h"

#include "platform/coreml/Float16.h"
#include "speech/common/ANEMemoryUtils.h"

namespace murmurik {

MLMultiArray ANEOptimizer::createAlignedArray(const Shape& shape, MLMultiArrayDataType type)
{
    // The final argument asks for an array that is not zero-filled, which the header also
    // promises.
    try {
        return ANEMemoryUtils::createAlignedArray(shape, type, false);
    } catch (const ANEMemoryUtils::ANEMemoryError& error) {
        // Only the allocation-failure kind gets the fixed message; every other ANEMemoryError
        // keeps its own text after the prefix.
        if (error.kind() == ANEMemoryUtils::ANEMemoryError::Kind::allocationFailed)
            throw DomainError(errorDomain, -1, "Failed to allocate ANE-aligned memory");
        throw DomainError(errorDomain, -1, std::string("ANE memory allocation error: ") + error.what());
    } catch (const std::exception& error) {
        // Any other standard exception is reported under the same code -1 and the same prefix.
        throw DomainError(errorDomain, -1, std::string("ANE memory allocation error: ") + error.what());
    }
}

Shape ANEOptimizer::alignedStrides(const Shape& shape)
{
    return ANEMemoryUtils::calculateOptimalStrides(shape);
}

MLMultiArray ANEOptimizer::createZeroCopyView(const MLMultiArray& source, const Shape& shape, std::int64_t offset)
{
    // The strides come from the requested shape, not from the source's layout, so the bounds check
    // and the view both use the aligned layout.
    const auto strides = alignedStrides(shape);
    if (!ANEMemoryUtils::viewFits(source, offset, shape, strides))
        throw DomainError(errorDomain, -2, "View exceeds source array bounds");
    return source.view(offset, shape, strides);
}

MLMultiArray ANEOptimizer::convertToFloat16(const MLMultiArray& input)
{
    // The type is checked before anything is allocated, so a wrong type costs no allocation.
    if (input.dataType() != MLMultiArrayDataType::float32)
        throw DomainError(errorDomain, -3, "Input must be float32");
    auto result = createAlignedArray(input.shape(), MLMultiArrayDataType::float16);
    const float* source = input.floatData();
    std::uint16_t* destination = result.float16Data();
    // Each side is indexed through its own storageOffset, so the aligned destination may pad its
    // rows differently from the source and the logical element order still lines up.
    for (std::int64_t i = 0; i < input.count(); ++i)
        destination[result.storageOffset(i)] = parlane::platform::floatToHalf(source[input.storageOffset(i)]);
    return result;
}

void ANEOptimizer::prefetch(const MLMultiArray& array)
{
    ANEMemoryUtils::prefetchToNeuralEngine(array);
}

} // namespace murmurik
