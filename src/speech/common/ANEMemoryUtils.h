#pragma once
// Arrays laid out for the neural engine: storage on a 64-byte boundary and the
// innermost row padded to whole tiles of 16 elements.
#include "speech/common/CoreML.h"

#include <optional>
#include <stdexcept>

namespace murmurik {

struct ANEMemoryUtils {
    static constexpr std::size_t aneAlignment = 64;
    static constexpr std::int64_t aneTileSize = 16;

    class ANEMemoryError : public std::runtime_error {
    public:
        enum class Kind { allocationFailed, invalidShape, unsupportedDataType };
        explicit ANEMemoryError(Kind kind);
        Kind kind() const { return kind_; }
        bool operator==(const ANEMemoryError& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    // Innermost stride 1; the next one the innermost dimension rounded up to 16; outwards products.
    static Shape calculateOptimalStrides(const Shape& shape);
    static std::size_t getElementSize(MLMultiArrayDataType type) { return parlane::platform::elementSize(type); }
    // Bytes the aligned storage of a shape takes: at least 64, a multiple of 64.
    // Nothing when the size does not fit.
    static std::optional<std::size_t> alignedStorageBytes(const Shape& shape, MLMultiArrayDataType type);

    // Throws ANEMemoryError (allocationFailed, or invalidShape for a negative dimension).
    static MLMultiArray createAlignedArray(const Shape& shape, MLMultiArrayDataType type, bool zeroClear);
    // A view over the source's memory; it keeps that memory alive. Throws invalidShape
    // when it would reach past the source.
    static MLMultiArray createZeroCopyView(const MLMultiArray& source, std::int64_t offset, const Shape& shape,
                                           const std::optional<Shape>& strides = std::nullopt);

    // Whether a view of the shape and strides at the offset stays inside the source:
    // its elements within the source's count, and its strided span within the source's storage.
    static bool viewFits(const MLMultiArray& source, std::int64_t offset, const Shape& shape, const Shape& strides);

    static bool isANEAligned(const MLMultiArray& array);
    // Touches the first and last element.
    static void prefetchToNeuralEngine(const MLMultiArray& array);
};

} // namespace murmurik
