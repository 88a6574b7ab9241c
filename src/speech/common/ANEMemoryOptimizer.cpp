/*
 * Wraps ANEMemoryUtils in the diarizer's error types and keeps a mutex-guarded map of pooled
 * arrays by name.
 */
#include "speech/common/ANEMemoryOptimizer.h"

#include "speech/common/ANEMemoryUtils.h"
#include "speech/common/DiarizerError.h"

#include <algorithm>
#include <cstring>

namespace murmurik {

MLMultiArray ANEMemoryOptimizer::createAlignedArray(const Shape& shape, MLMultiArrayDataType type)
{
    // Every std::exception from allocation becomes the one diarizer error, so callers handle a
    // single failure kind.
    try {
        return ANEMemoryUtils::createAlignedArray(shape, type, true);
    } catch (const std::exception&) {
        throw DiarizerError::memoryAllocationFailed();
    }
}

MLMultiArray ANEMemoryOptimizer::getPooledBuffer(const std::string& key, const Shape& shape, MLMultiArrayDataType type)
{
    std::lock_guard lock(bufferLock_);
    // A hit needs both shape and type to match; a mismatch falls through and the new array
    // replaces the entry under the same key.
    if (auto found = bufferPool_.find(key); found != bufferPool_.end())
        if (found->second.shape() == shape && found->second.dataType() == type)
            return found->second;
    // Allocation runs under the lock, and a throw leaves the pool unchanged.
    auto array = createAlignedArray(shape, type);
    bufferPool_.insert_or_assign(key, array);
    return array;
}

void ANEMemoryOptimizer::clearBufferPool()
{
    std::lock_guard lock(bufferLock_);
    bufferPool_.clear();
}

std::size_t ANEMemoryOptimizer::pooledBufferCount() const
{
    std::lock_guard lock(bufferLock_);
    return bufferPool_.size();
}

MLMultiArray ANEMemoryOptimizer::createZeroCopyView(const MLMultiArray& source, const Shape& shape, std::int64_t offset)
{
    // Views always take the padded layout; viewFits rejects any that would reach past the source's
    // count or storage.
    const auto strides = ANEMemoryUtils::calculateOptimalStrides(shape);
    if (!ANEMemoryUtils::viewFits(source, offset, shape, strides))
        throw DiarizerError::invalidArrayBounds();
    return source.view(offset, shape, strides);
}

void ANEMemoryOptimizer::optimizedCopy(std::span<const float> samples, const MLMultiArray& destination,
                                       std::int64_t offset)
{
    // A non-float32 array or an offset outside 0..count copies nothing, silently.
    if (destination.dataType() != MLMultiArrayDataType::float32 || offset < 0 || offset > destination.count())
        return;
    const auto storage = static_cast<std::int64_t>(destination.capacityBytes() / sizeof(float));
    // n is the smallest of the room left in count, the samples given and the room left in storage:
    // count 100, offset 90, 20 samples, storage 128 copies 10.
    const auto n =
        std::min({destination.count() - offset, static_cast<std::int64_t>(samples.size()), storage - offset});
    if (n > 0)
        std::memmove(destination.floatData() + offset, samples.data(), static_cast<std::size_t>(n) * sizeof(float));
}

} // namespace murmurik
