#pragma once
// A pool of aligned arrays keyed by shape and element type, filled ahead of use. Whoever makes recognizers makes
// one and shares it among them. Arrays handed out belong to the caller; the pool only shrinks between pre-warmings.
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace murmurik {

class MLArrayCache {
public:
    struct CacheKey {
        Shape shape;
        MLMultiArrayDataType dataType;
        auto operator<=>(const CacheKey&) const = default;
    };

    static constexpr int maxCacheSize = 100;
    static constexpr std::size_t maxRecycledPerKey = 5;

    MLArrayCache() = default;

    // A pooled array when the key has one (contents as left), else a new one.
    // Throws the aligned allocator's DomainError (code -1).
    MLMultiArray getArray(const Shape& shape, MLMultiArrayDataType type);
    // Gives an array back to a pre-warmed key, up to five per key, so that repeated
    // windows of one shape reuse their storage. The caller must hold no other handle to it.
    void recycle(MLMultiArray array);
    // min(5, 100 / n) arrays per pair; a failing pair is logged and skipped.
    void prewarm(const std::vector<std::pair<Shape, MLMultiArrayDataType>>& shapes);
    // Arrays pooled under a key; nothing when the key was never pre-warmed.
    std::optional<std::size_t> pooledCount(const Shape& shape, MLMultiArrayDataType type) const;

private:
    mutable std::mutex mutex_;
    std::map<CacheKey, std::vector<MLMultiArray>> cache_;
    AppLogger logger_{"MLArrayCache"};
};

} // namespace murmurik
