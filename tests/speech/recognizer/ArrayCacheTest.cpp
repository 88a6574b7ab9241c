/*
 * Tests MLArrayCache pooling and the ANEOptimizer helpers. prewarm fills one pool per shape and
 * element-type key, getArray hands out pooled arrays until the pool is empty, and after that it
 * allocates fresh arrays without storing them. Other tests cover the prewarm budget, logging of
 * failed allocations, float16 conversion of row-padded arrays, and DomainError codes.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/recognizer/ANEOptimizer.h"
#include "speech/recognizer/MLArrayCache.h"

#include <gtest/gtest.h>

#include <set>

using namespace murmurik;

TEST(MLArrayCache, PrewarmedArraysComeFromThePoolUntilItIsEmpty)
{
    MLArrayCache cache;
    const auto f32 = MLMultiArrayDataType::float32;
    cache.prewarm({{{1, 240000}, f32}, {{1}, MLMultiArrayDataType::int32}, {{2, 1, 640}, f32}});
    // Each prewarmed key receives five arrays; the same shape with another element type has no
    // pool.
    EXPECT_EQ(cache.pooledCount({1}, MLMultiArrayDataType::int32), 5u);
    EXPECT_FALSE(cache.pooledCount({1}, f32)) << "type is part of the key";

    std::set<void*> pointers;
    for (int i = 0; i < 5; ++i)
        pointers.insert(cache.getArray({1, 240000}, f32).dataPointer());
    // Five takes give five distinct buffers and leave that pool empty.
    EXPECT_EQ(pointers.size(), 5u);
    EXPECT_EQ(cache.pooledCount({1, 240000}, f32), 0u);
    // A sixth take is a fresh allocation, and the pool stays at zero afterwards.
    const auto sixth = cache.getArray({1, 240000}, f32);
    EXPECT_EQ(sixth.strides(), (Shape{240000, 1}));
    EXPECT_EQ(cache.pooledCount({1, 240000}, f32), 0u);
    EXPECT_FALSE(cache.pooledCount({1, 7}, f32));
    cache.getArray({1, 7}, f32);
    EXPECT_FALSE(cache.pooledCount({1, 7}, f32)) << "a take never stores";
}

TEST(MLArrayCache, PrewarmBudgetAndFailures)
{
    MLArrayCache cache;
    AppLogCapture capture;
    cache.prewarm({});
    EXPECT_EQ(capture.withPrefix("Pre-warming cache with 0 shapes").size(), 1u);

    std::vector<std::pair<Shape, MLMultiArrayDataType>> many;
    for (int i = 1; i <= 101; ++i)
        many.push_back({{1, i}, MLMultiArrayDataType::float32});
    // Of 101 shapes the last one gets no arrays, so prewarm stops before reaching it.
    cache.prewarm(many);
    EXPECT_EQ(cache.pooledCount({1, 101}, MLMultiArrayDataType::float32), 0u);

    // The huge shape fails to allocate and is logged as an error, and the next shape in the list
    // is still pooled.
    cache.prewarm({{{1LL << 40, 1LL << 40}, MLMultiArrayDataType::float32}, {{1, 3}, MLMultiArrayDataType::float32}});
    const auto errors = capture.withPrefix("Failed to pre-warm shape [1099511627776, 1099511627776]: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, LogType::error);
    EXPECT_TRUE(errors[0].message.ends_with("Failed to allocate ANE-aligned memory"));
    EXPECT_EQ(cache.pooledCount({1, 3}, MLMultiArrayDataType::float32), 5u);
}

TEST(ANEOptimizer, ErrorsAndHalfPrecisionOfPaddedRows)
{
    const auto source = makeAlignedMultiArray({2, 3}, MLMultiArrayDataType::float32);
    for (int i = 0; i < 6; ++i)
        source.setValue(i, i * 0.5);
    const auto half = ANEOptimizer::convertToFloat16(source);
    // In the float16 copy each row of three values is laid out 16 elements apart.
    EXPECT_EQ(half.strides(), (Shape{16, 1}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(half.value(i), i * 0.5) << i;

    // Returns the DomainError code thrown by f, or 0 if nothing was thrown, and checks the domain
    // is "ANEOptimizer".
    const auto code = [](auto&& f) {
        try {
            f();
        } catch (const DomainError& error) {
            EXPECT_EQ(error.domain(), "ANEOptimizer");
            return error.code();
        }
        return 0L;
    };
    // Converting an array already in half precision gives -3; a full-shape view at offset 1 gives
    // -2; a failed allocation gives -1.
    EXPECT_EQ(code([&] { ANEOptimizer::convertToFloat16(half); }), -3);
    EXPECT_EQ(code([&] { ANEOptimizer::createZeroCopyView(source, {2, 2}, 0); }), 0L);
    EXPECT_EQ(code([&] { ANEOptimizer::createZeroCopyView(source, {2, 3}, 1); }), -2);
    EXPECT_EQ(code([&] { makeAlignedMultiArray({1LL << 40, 1LL << 40}, MLMultiArrayDataType::float32); }), -1);
}
