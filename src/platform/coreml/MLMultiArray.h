#pragma once
// A multi-dimensional array of numbers over one block of memory: a shape, element
// strides and an element type. Copies of an MLMultiArray are handles to the same
// array (as with a reference type); views share the memory and keep it alive.
#include "platform/coreml/MLMultiArrayDataType.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace parlane::platform {

class MLMultiArray {
public:
    using Shape = std::vector<std::int64_t>;
    using Deallocator = std::function<void(void*)>;

    // A null handle.
    MLMultiArray() = default;

    // Row-major contiguous strides, 64-byte aligned storage, zero-filled.
    static MLMultiArray make(Shape shape, MLMultiArrayDataType type);
    // Over caller memory of capacityBytes; the deallocator (if any) runs when the last handle goes.
    // Throws DomainError when the strides reach outside the memory or a dimension or stride is negative.
    static MLMultiArray wrap(void* data, std::size_t capacityBytes, Shape shape, MLMultiArrayDataType type,
                             Shape strides, Deallocator deallocator);

    // An array over this one's memory from elementOffset on; it keeps that memory alive.
    // Throws DomainError when the view would reach outside the memory.
    MLMultiArray view(std::int64_t elementOffset, Shape shape, Shape strides) const;

    explicit operator bool() const { return impl_ != nullptr; }
    bool isSameObject(const MLMultiArray& other) const { return impl_ == other.impl_; }

    const Shape& shape() const;
    const Shape& strides() const;
    MLMultiArrayDataType dataType() const;
    // Product of the shape.
    std::int64_t count() const;
    void* dataPointer() const;
    // Bytes addressable from the data pointer on.
    std::size_t capacityBytes() const;
    // Elements from the data pointer to the last element, inclusive (0 when empty).
    std::int64_t spanElements() const;
    bool isContiguous() const;

    // Element at a logical (row-major) index, converted to double.
    double value(std::int64_t linearIndex) const;
    void setValue(std::int64_t linearIndex, double value) const;
    double value(std::span<const std::int64_t> indices) const;
    void setValue(std::span<const std::int64_t> indices, double value) const;
    // Storage offset, in elements, of a logical index.
    std::int64_t storageOffset(std::int64_t linearIndex) const;

    // Typed access to the storage; throws DomainError when the type differs.
    float* floatData() const;
    std::int32_t* int32Data() const;
    double* doubleData() const;
    std::uint16_t* float16Data() const;

    // Element i of this array becomes element i of the source, for every i of this array.
    void copyElements(const MLMultiArray& source) const;
    // Every element (padding untouched) set to the value.
    void fill(double value) const;

    // "[1, 2, 3]"
    static std::string shapeText(const Shape& shape);

private:
    struct Impl;
    explicit MLMultiArray(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

} // namespace parlane::platform
