/*
 * Implements a strided multi-dimensional array over one block of memory held through a shared
 * Impl. make allocates and then goes through wrap, which checks the layout against the capacity.
 * view rewraps part of that memory and shares the owner. Element access maps a logical row-major
 * index or an index tuple to a storage offset through the strides. Every read and write converts
 * through double, except that copyElements moves raw bytes when both layouts are contiguous and
 * the element types match.
 */
#include "platform/coreml/MLMultiArray.h"

#include "platform/coreml/DomainError.h"
#include "platform/coreml/Float16.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace parlane::platform {

struct MLMultiArray::Impl {
    // Null when wrap got no deallocator. A view copies its parent's owner, so the memory lives as
    // long as any handle.
    std::shared_ptr<void> owner;
    void* data = nullptr;
    // In bytes, counted from data. count and span are in elements.
    std::size_t capacity = 0;
    Shape shape;
    Shape strides;
    MLMultiArrayDataType type = MLMultiArrayDataType::float32;
    std::int64_t count = 0;
    std::int64_t span = 0;
};

namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw DomainError(coreMLErrorDomain, coreMLGeneric, message);
}

// Checked product of the dimensions; nothing when it overflows or a dimension is negative.
std::optional<std::int64_t> elementCount(const MLMultiArray::Shape& shape)
{
    std::int64_t total = 1;
    for (auto d : shape) {
        // The d > 0 test skips the overflow division for a zero dimension. For example, [2, 0, 4]
        // gives a count of 0 and [2, 3, 4] gives 24.
        if (d < 0 || (d > 0 && total > std::numeric_limits<std::int64_t>::max() / d))
            return std::nullopt;
        total *= d;
    }
    return total;
}

// Last element's storage offset + 1, or nothing on a negative stride or overflow.
std::optional<std::int64_t> spanOf(const MLMultiArray::Shape& shape, const MLMultiArray::Shape& strides)
{
    std::int64_t last = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // An array with any zero dimension addresses no element, so its span is 0 whatever the
        // strides.
        if (shape[i] == 0)
            return 0;
        if (strides[i] < 0)
            return std::nullopt;
        std::int64_t step;
        // Adds (size - 1) * stride for each dimension. For shape [2, 3] with strides [3, 1], last
        // is 3 + 2 = 5 and the span is 6.
        if (__builtin_mul_overflow(shape[i] - 1, strides[i], &step) || __builtin_add_overflow(last, step, &last))
            return std::nullopt;
    }
    return last + 1;
}

MLMultiArray::Shape contiguousStrides(const MLMultiArray::Shape& shape)
{
    MLMultiArray::Shape strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * std::max<std::int64_t>(shape[i], 1);
    return strides;
}

} // namespace

std::string MLMultiArray::shapeText(const Shape& shape)
{
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

MLMultiArray MLMultiArray::make(Shape shape, MLMultiArrayDataType type)
{
    const auto count = elementCount(shape);
    if (!count)
        fail("Invalid multi-array shape " + shapeText(shape));
    auto strides = contiguousStrides(shape);
    std::size_t bytes = static_cast<std::size_t>(*count) * elementSize(type);
    // Divides back to detect overflow of count times the element size.
    if (*count != 0 && bytes / elementSize(type) != static_cast<std::size_t>(*count))
        fail("Multi-array too large: " + shapeText(shape));
    // Rounds up to a multiple of 64 with a minimum of 64, so an empty array still gets a real
    // aligned block. Ten float32 elements (40 bytes) get 64.
    bytes = std::max<std::size_t>((bytes + 63) / 64 * 64, 64);
    void* memory = nullptr;
    if (posix_memalign(&memory, 64, bytes) != 0)
        fail("Failed to allocate a multi-array of shape " + shapeText(shape));
    // Zeroes the padding as well as the elements.
    std::memset(memory, 0, bytes);
    return wrap(memory, bytes, std::move(shape), type, std::move(strides), [](void* p) { std::free(p); });
}

MLMultiArray MLMultiArray::wrap(void* data, std::size_t capacityBytes, Shape shape, MLMultiArrayDataType type,
                                Shape strides, Deallocator deallocator)
{
    // Take ownership first so that a refused layout still releases the memory.
    std::shared_ptr<void> owner;
    // An empty deallocator leaves owner null, and then the memory is never released by this array.
    if (deallocator)
        owner = std::shared_ptr<void>(data, std::move(deallocator));
    if (strides.size() != shape.size())
        fail("Strides " + shapeText(strides) + " do not match shape " + shapeText(shape));
    const auto count = elementCount(shape);
    const auto span = spanOf(shape, strides);
    if (!count || !span)
        fail("Invalid multi-array layout: shape " + shapeText(shape) + ", strides " + shapeText(strides));
    // Compares in elements: a capacity of 64 bytes of float32 allows a span of at most 16.
    if (static_cast<std::uint64_t>(*span) > capacityBytes / elementSize(type))
        fail("Multi-array layout exceeds its memory: shape " + shapeText(shape) + ", strides " + shapeText(strides));
    auto impl = std::make_shared<Impl>();
    impl->owner = std::move(owner);
    impl->data = data;
    impl->capacity = capacityBytes;
    impl->shape = std::move(shape);
    impl->strides = std::move(strides);
    impl->type = type;
    impl->count = *count;
    impl->span = *span;
    return MLMultiArray(std::move(impl));
}

MLMultiArray MLMultiArray::view(std::int64_t elementOffset, Shape shape, Shape strides) const
{
    const auto size = elementSize(impl_->type);
    if (elementOffset < 0 || static_cast<std::uint64_t>(elementOffset) > impl_->capacity / size)
        fail("View offset " + std::to_string(elementOffset) + " is outside the array");
    // Views are placed by a raw byte offset from this array's data pointer. Their strides are
    // taken as given and not combined with this array's strides.
    auto* start = static_cast<std::byte*>(impl_->data) + static_cast<std::size_t>(elementOffset) * size;
    auto result = wrap(start, impl_->capacity - static_cast<std::size_t>(elementOffset) * size, std::move(shape),
                       impl_->type, std::move(strides), {});
    result.impl_->owner = impl_->owner;
    return result;
}

const MLMultiArray::Shape& MLMultiArray::shape() const
{
    return impl_->shape;
}
const MLMultiArray::Shape& MLMultiArray::strides() const
{
    return impl_->strides;
}
MLMultiArrayDataType MLMultiArray::dataType() const
{
    return impl_->type;
}
std::int64_t MLMultiArray::count() const
{
    return impl_->count;
}
void* MLMultiArray::dataPointer() const
{
    return impl_->data;
}
std::size_t MLMultiArray::capacityBytes() const
{
    return impl_->capacity;
}
std::int64_t MLMultiArray::spanElements() const
{
    return impl_->span;
}

bool MLMultiArray::isContiguous() const
{
    return impl_->strides == contiguousStrides(impl_->shape);
}

std::int64_t MLMultiArray::storageOffset(std::int64_t linearIndex) const
{
    if (linearIndex < 0 || linearIndex >= impl_->count)
        fail("Multi-array index " + std::to_string(linearIndex) + " out of range for shape " + shapeText(impl_->shape));
    std::int64_t offset = 0;
    // Peels the index from the last dimension. For shape [2, 3] with strides [1, 2], index 4 gives
    // 1*2 at d=1 and then 1*1 at d=0, so the offset is 3.
    for (std::size_t d = impl_->shape.size(); d-- > 0;) {
        const auto dim = impl_->shape[d];
        offset += (linearIndex % dim) * impl_->strides[d];
        linearIndex /= dim;
    }
    return offset;
}

namespace {

double readElement(const void* data, MLMultiArrayDataType type, std::int64_t offset)
{
    switch (type) {
    // Float16 is stored as raw 16-bit words and widened through halfToFloat.
    case MLMultiArrayDataType::float16: return halfToFloat(static_cast<const std::uint16_t*>(data)[offset]);
    case MLMultiArrayDataType::float32: return static_cast<const float*>(data)[offset];
    case MLMultiArrayDataType::float64: return static_cast<const double*>(data)[offset];
    case MLMultiArrayDataType::int32: return static_cast<const std::int32_t*>(data)[offset];
    }
    return 0;
}

std::int32_t toInt32(double value)
{
    // NaN maps to 0. Other values are clamped and then truncated toward zero, so 3.7 becomes 3 and
    // -1e10 becomes the Int32 minimum.
    if (std::isnan(value))
        return 0;
    value = std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                       static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(value);
}

void writeElement(void* data, MLMultiArrayDataType type, std::int64_t offset, double value)
{
    switch (type) {
    case MLMultiArrayDataType::float16:
        // Narrows to float first, because floatToHalf takes a float.
        static_cast<std::uint16_t*>(data)[offset] = floatToHalf(static_cast<float>(value));
        break;
    case MLMultiArrayDataType::float32: static_cast<float*>(data)[offset] = static_cast<float>(value); break;
    case MLMultiArrayDataType::float64: static_cast<double*>(data)[offset] = value; break;
    case MLMultiArrayDataType::int32: static_cast<std::int32_t*>(data)[offset] = toInt32(value); break;
    }
}

} // namespace

double MLMultiArray::value(std::int64_t linearIndex) const
{
    return readElement(impl_->data, impl_->type, storageOffset(linearIndex));
}

void MLMultiArray::setValue(std::int64_t linearIndex, double value) const
{
    writeElement(impl_->data, impl_->type, storageOffset(linearIndex), value);
}

namespace {

std::int64_t offsetOfIndices(const MLMultiArray& array, std::span<const std::int64_t> indices)
{
    const auto& shape = array.shape();
    if (indices.size() != shape.size())
        throw DomainError(coreMLErrorDomain, coreMLGeneric, "Multi-array index has the wrong rank");
    std::int64_t offset = 0;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        // Each index is checked against its own dimension. Unlike the linear form, an index tuple
        // is never wrapped from one dimension into the next.
        if (indices[d] < 0 || indices[d] >= shape[d])
            throw DomainError(coreMLErrorDomain, coreMLGeneric, "Multi-array index out of range");
        offset += indices[d] * array.strides()[d];
    }
    return offset;
}

} // namespace

double MLMultiArray::value(std::span<const std::int64_t> indices) const
{
    return readElement(impl_->data, impl_->type, offsetOfIndices(*this, indices));
}

void MLMultiArray::setValue(std::span<const std::int64_t> indices, double value) const
{
    writeElement(impl_->data, impl_->type, offsetOfIndices(*this, indices), value);
}

namespace {

template <typename T>
T* typed(const MLMultiArray& array, MLMultiArrayDataType wanted)
{
    // Checks only the element type. The returned pointer is the raw storage, so a non-contiguous
    // array must still be indexed through its strides.
    if (array.dataType() != wanted)
        throw DomainError(coreMLErrorDomain, coreMLGeneric,
                          fmt::format("Multi-array holds {}, not {}", toString(array.dataType()), toString(wanted)));
    return static_cast<T*>(array.dataPointer());
}

} // namespace

float* MLMultiArray::floatData() const
{
    return typed<float>(*this, MLMultiArrayDataType::float32);
}
std::int32_t* MLMultiArray::int32Data() const
{
    return typed<std::int32_t>(*this, MLMultiArrayDataType::int32);
}
double* MLMultiArray::doubleData() const
{
    return typed<double>(*this, MLMultiArrayDataType::float64);
}
std::uint16_t* MLMultiArray::float16Data() const
{
    return typed<std::uint16_t>(*this, MLMultiArrayDataType::float16);
}

void MLMultiArray::copyElements(const MLMultiArray& source) const
{
    // The source may be larger. Only its first count() elements, in logical order, are read.
    if (source.count() < count())
        fail("Source array has fewer elements than the destination");
    // memmove copies the bytes directly and tolerates overlapping memory. Any other layout or type
    // mix goes element by element through double, which converts between types.
    if (source.dataType() == dataType() && isContiguous() && source.isContiguous()) {
        std::memmove(dataPointer(), source.dataPointer(), static_cast<std::size_t>(count()) * elementSize(dataType()));
        return;
    }
    for (std::int64_t i = 0; i < count(); ++i)
        setValue(i, source.value(i));
}

void MLMultiArray::fill(double value) const
{
    // Writes through setValue, so only addressed elements change and gaps between strides stay as
    // they were.
    for (std::int64_t i = 0; i < count(); ++i)
        setValue(i, value);
}

} // namespace parlane::platform
