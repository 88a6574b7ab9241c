#pragma once
// Hands out aligned arrays and keeps a pool of them by name, so that repeated
// model calls reuse the same memory. Safe to share between threads; the pooled
// arrays themselves are not guarded.
#include "speech/common/CoreML.h"

#include <map>
#include <mutex>
#include <span>
#include <string>

namespace murmurik {

class ANEMemoryOptimizer {
public:
    static constexpr std::size_t aneAlignment = 64;
    static constexpr std::int64_t aneTileSize = 16;

    ANEMemoryOptimizer() = default;
    ANEMemoryOptimizer(const ANEMemoryOptimizer&) = delete;
    ANEMemoryOptimizer& operator=(const ANEMemoryOptimizer&) = delete;

    // Zero-filled; any failure is DiarizerError::memoryAllocationFailed.
    MLMultiArray createAlignedArray(const Shape& shape, MLMultiArrayDataType type);
    // The array pooled under the key when its shape and type match, else a new one that replaces it.
    MLMultiArray getPooledBuffer(const std::string& key, const Shape& shape, MLMultiArrayDataType type);
    void clearBufferPool();
    std::size_t pooledBufferCount() const;

    // A view over the source's memory from the element offset; DiarizerError::invalidArrayBounds
    // when it would reach past the source.
    MLMultiArray createZeroCopyView(const MLMultiArray& source, const Shape& shape, std::int64_t offset);
    // Copies min(count - offset, samples) floats into a float32 array as a packed run from
    // the element offset; anything else copies nothing.
    static void optimizedCopy(std::span<const float> samples, const MLMultiArray& destination, std::int64_t offset);

private:
    mutable std::mutex bufferLock_;
    std::map<std::string, MLMultiArray, std::less<>> bufferPool_;
};

} // namespace murmurik
