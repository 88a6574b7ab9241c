/*
 * Computes a padded, tile-aligned layout for multi-dimensional arrays and allocates, views and
 * checks memory in it. The row stride is the last dimension rounded up to a multiple of
 * aneTileSize, each outer stride multiplies in the next dimension, and storage is rounded up to 64
 * bytes. viewFits checks every view against both the element count and the real storage.
 */
#include "speech/common/ANEMemoryUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace murmurik {
namespace {

const char* kindText(ANEMemoryUtils::ANEMemoryError::Kind kind)
{
    switch (kind) {
    case ANEMemoryUtils::ANEMemoryError::Kind::allocationFailed: return "allocationFailed";
    case ANEMemoryUtils::ANEMemoryError::Kind::invalidShape: return "invalidShape";
    case ANEMemoryUtils::ANEMemoryError::Kind::unsupportedDataType: return "unsupportedDataType";
    }
    // Reached only for a value outside the listed kinds.
    return "";
}

// Nullopt on a negative dimension or overflow; an empty shape gives 1.
std::optional<std::int64_t> product(const Shape& shape)
{
    std::int64_t total = 1;
    for (auto d : shape)
        if (d < 0 || __builtin_mul_overflow(total, d, &total))
            return std::nullopt;
    return total;
}

} // namespace

ANEMemoryUtils::ANEMemoryError::ANEMemoryError(Kind kind)
    : std::runtime_error(std::string("ANEMemoryError.") + kindText(kind)), kind_(kind)
{
}

Shape ANEMemoryUtils::calculateOptimalStrides(const Shape& shape)
{
    Shape strides(shape.size(), 1);
    // Rank 0 or 1 keeps stride 1: a single dimension gets no padding.
    if (shape.size() < 2)
        return strides;
    const auto last = shape.back();
    // Shape [3,5,20]: the row stride is ceil(20/16)*16 = 32, then strides[0] = 32*5 = 160, giving
    // [160,32,1]. No overflow checks here; alignedStorageBytes does them.
    strides[shape.size() - 2] = (last + aneTileSize - 1) / aneTileSize * aneTileSize;
    for (std::size_t k = shape.size() - 2; k-- > 0;)
        strides[k] = strides[k + 1] * shape[k + 1];
    return strides;
}

std::optional<std::size_t> ANEMemoryUtils::alignedStorageBytes(const Shape& shape, MLMultiArrayDataType type)
{
    // Rejects negative dimensions and an overflowing element count before the padded count is
    // worked out.
    if (!product(shape))
        return std::nullopt;
    std::int64_t elements = 0;
    if (!shape.empty()) {
        // The padded layout: first stride times first dimension, computed with overflow checks.
        std::int64_t stride = 1;
        if (shape.size() >= 2) {
            // Mirrors calculateOptimalStrides, so stride ends as the outermost stride.
            stride = (shape.back() + aneTileSize - 1) / aneTileSize * aneTileSize;
            for (std::size_t k = shape.size() - 2; k-- > 0;)
                if (__builtin_mul_overflow(stride, shape[k + 1], &stride))
                    return std::nullopt;
        }
        // For [3,5,20] floats: 160*3 = 480 elements, 1920 bytes, already a multiple of 64.
        if (__builtin_mul_overflow(stride, shape[0], &elements))
            return std::nullopt;
    }
    std::int64_t bytes;
    // Leaving 64 of headroom keeps the +63 rounding below from overflowing.
    if (__builtin_mul_overflow(elements, static_cast<std::int64_t>(getElementSize(type)), &bytes) ||
        bytes > std::numeric_limits<std::int64_t>::max() - 64)
        return std::nullopt;
    const auto rounded = static_cast<std::size_t>((bytes + 63) / 64 * 64);
    // A scalar or a zero dimension gives zero bytes, yet still gets 64, so posix_memalign is never
    // asked for zero.
    return rounded == 0 ? 64 : rounded;
}

MLMultiArray ANEMemoryUtils::createAlignedArray(const Shape& shape, MLMultiArrayDataType type, bool zeroClear)
{
    // Negative dimensions are reported as invalidShape here, before alignedStorageBytes would fold
    // them into allocationFailed.
    for (auto d : shape)
        if (d < 0)
            throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    const auto bytes = alignedStorageBytes(shape, type);
    if (!bytes)
        throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    void* memory = nullptr;
    if (posix_memalign(&memory, aneAlignment, *bytes) != 0)
        throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    if (zeroClear)
        std::memset(memory, 0, *bytes);
    // The deleter frees with std::free, which matches posix_memalign, and the strides are the same
    // ones the storage size was computed from.
    return MLMultiArray::wrap(memory, *bytes, shape, type, calculateOptimalStrides(shape),
                              [](void* p) { std::free(p); });
}

bool ANEMemoryUtils::viewFits(const MLMultiArray& source, std::int64_t offset, const Shape& shape, const Shape& strides)
{
    const auto count = product(shape);
    // The view's element count must also fit in the source's count after the offset.
    if (offset < 0 || !count || strides.size() != shape.size() || *count > source.count() - offset)
        return false;
    std::int64_t last = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // Any zero dimension makes an empty view that touches no memory.
        if (shape[i] == 0)
            return true;
        // last sums (shape[i]-1)*strides[i], the highest index reached: [3,5,20] with [160,32,1]
        // gives 320+128+19 = 467, so storage minus offset must be at least 468.
        std::int64_t step;
        if (strides[i] < 0 || __builtin_mul_overflow(shape[i] - 1, strides[i], &step) ||
            __builtin_add_overflow(last, step, &last))
            return false;
    }
    // Storage counts elements from capacity, padding included.
    const auto storage = static_cast<std::int64_t>(source.capacityBytes() / getElementSize(source.dataType()));
    return last + 1 <= storage - offset;
}

MLMultiArray ANEMemoryUtils::createZeroCopyView(const MLMultiArray& source, std::int64_t offset, const Shape& shape,
                                                const std::optional<Shape>& strides)
{
    // Strides the caller passes are used as given and only checked by viewFits.
    const Shape viewStrides = strides ? *strides : calculateOptimalStrides(shape);
    if (!viewFits(source, offset, shape, viewStrides))
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    return source.view(offset, shape, viewStrides);
}

bool ANEMemoryUtils::isANEAligned(const MLMultiArray& array)
{
    return reinterpret_cast<std::uintptr_t>(array.dataPointer()) % aneAlignment == 0;
}

void ANEMemoryUtils::prefetchToNeuralEngine(const MLMultiArray& array)
{
    // An empty array would make count() - 1 read index -1.
    if (array.count() == 0)
        return;
    // Reading through a volatile keeps both loads of the first and last element from being
    // dropped.
    volatile double sink = array.value(0);
    sink = array.value(array.count() - 1);
    (void)sink;
}

} // namespace murmurik
