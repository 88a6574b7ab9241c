/*
 * Keeps one stack of arrays per key behind a single mutex. prewarm creates keys and fills them,
 * getArray pops from a key or allocates anew, recycle pushes back only onto keys prewarm made, and
 * pooledCount reports a key's stack size.
 */
#include "speech/recognizer/MLArrayCache.h"

#include "speech/recognizer/ANEOptimizer.h"

#include <algorithm>

namespace murmurik {

MLMultiArray MLArrayCache::getArray(const Shape& shape, MLMultiArrayDataType type)
{
    std::lock_guard lock(mutex_);
    // Arrays come out last in, first out. An absent or empty key falls through to a fresh
    // allocation, made while the mutex is still held.
    if (auto found = cache_.find(CacheKey{shape, type}); found != cache_.end() && !found->second.empty()) {
        auto array = std::move(found->second.back());
        found->second.pop_back();
        return array;
    }
    return ANEOptimizer::createAlignedArray(shape, type);
}

void MLArrayCache::recycle(MLMultiArray array)
{
    if (!array)
        return;
    std::lock_guard lock(mutex_);
    const auto found = cache_.find(CacheKey{array.shape(), array.dataType()});
    // Arrays of keys never pre-warmed, or beyond five per key, are dropped rather than pooled.
    if (found != cache_.end() && found->second.size() < maxRecycledPerKey)
        found->second.push_back(std::move(array));
}

void MLArrayCache::prewarm(const std::vector<std::pair<Shape, MLMultiArrayDataType>>& shapes)
{
    std::lock_guard lock(mutex_);
    const auto n = static_cast<int>(shapes.size());
    logger_.info("Pre-warming cache with " + std::to_string(n) + " shapes");
    if (n == 0)
        return;
    // With 30 shapes, 100/30 gives 3 per shape; 20 or fewer shapes get 5 each. Over 100 shapes
    // gives 0, which still creates empty keys that recycle can fill.
    const int perShape = std::min(5, maxCacheSize / n);
    for (const auto& [shape, type] : shapes) {
        std::vector<MLMultiArray> arrays;
        try {
            for (int i = 0; i < perShape; ++i)
                arrays.push_back(ANEOptimizer::createAlignedArray(shape, type));
        } catch (const DomainError& error) {
            logger_.error("Failed to pre-warm shape " + MLMultiArray::shapeText(shape) + ": " + error.what());
            continue;
        }
        // Replaces any earlier pool for the key, discarding its arrays. A pair that failed above
        // leaves its earlier entry untouched.
        cache_.insert_or_assign(CacheKey{shape, type}, std::move(arrays));
    }
}

std::optional<std::size_t> MLArrayCache::pooledCount(const Shape& shape, MLMultiArrayDataType type) const
{
    std::lock_guard lock(mutex_);
    const auto found = cache_.find(CacheKey{shape, type});
    if (found == cache_.end())
        return std::nullopt;
    return found->second.size();
}

} // namespace murmurik
