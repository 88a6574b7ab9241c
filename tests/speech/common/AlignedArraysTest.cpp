/*
 * Checks the aligned-array helpers, the optimizer's views, buffer pool and float copy, the feature
 * provider's batching and renaming, and the diarizer error texts. Arrays are built through
 * ANEMemoryUtils or ANEMemoryOptimizer and then checked for strides, capacity, refused bounds and
 * object identity. Identity matters wherever an array is meant to be shared rather than copied.
 */
#include "speech/common/ANEMemoryOptimizer.h"
#include "speech/common/ANEMemoryUtils.h"
#include "speech/common/DiarizerError.h"
#include "speech/common/ZeroCopyDiarizerFeatureProvider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace murmurik;

TEST(ANEMemoryUtils, StridesAndStorage)
{
    // Each case pairs a shape and element type with the strides and byte capacity the helpers must
    // produce.
    struct Case {
        Shape shape;
        MLMultiArrayDataType type;
        Shape strides;
        std::size_t bytes;
    };
    // In every case the innermost run is padded to a multiple of 16 elements and the total is
    // rounded up to a multiple of 64 bytes. For example, {1, 100} float16 gets row stride 112, and
    // 112 × 2 = 224 bytes is stored as 256. {1} int32 needs 4 bytes yet gets 64. {1, 640, 1} pads
    // its last dimension of 1 to 16, so 640 × 16 = 10240 elements, or 40960 bytes.
    const Case cases[] = {
        {{1, 240000}, MLMultiArrayDataType::float32, {240000, 1}, 960000},
        {{1}, MLMultiArrayDataType::int32, {1}, 64},
        {{2, 1, 640}, MLMultiArrayDataType::float32, {640, 640, 1}, 5120},
        {{1, 100}, MLMultiArrayDataType::float16, {112, 1}, 256},
        {{4, 17}, MLMultiArrayDataType::float32, {32, 1}, 512},
        {{2, 3, 10}, MLMultiArrayDataType::float64, {48, 16, 1}, 768},
        {{1, 640, 1}, MLMultiArrayDataType::float32, {10240, 16, 1}, 40960},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ANEMemoryUtils::calculateOptimalStrides(c.shape), c.strides);
        // The third argument asks for zero-filling; the count below covers the whole capacity,
        // padding included.
        const auto array = ANEMemoryUtils::createAlignedArray(c.shape, c.type, true);
        EXPECT_EQ(array.strides(), c.strides);
        EXPECT_EQ(array.capacityBytes(), c.bytes);
        EXPECT_TRUE(ANEMemoryUtils::isANEAligned(array));
        const auto* bytes = static_cast<const unsigned char*>(array.dataPointer());
        EXPECT_EQ(std::count(bytes, bytes + c.bytes, 0), static_cast<long>(c.bytes)) << "padding zero-filled";
    }
    // A negative dimension is refused with the helpers' own error type.
    EXPECT_THROW(ANEMemoryUtils::createAlignedArray({-1, 4}, MLMultiArrayDataType::float32, false),
                 ANEMemoryUtils::ANEMemoryError);
    try {
        // 2^40 × 2^40 elements cannot be allocated; the error must report allocationFailed rather
        // than escape as some other exception.
        ANEMemoryUtils::createAlignedArray({1LL << 40, 1LL << 40}, MLMultiArrayDataType::float32, false);
        FAIL();
    } catch (const ANEMemoryUtils::ANEMemoryError& error) {
        EXPECT_EQ(error.kind(), ANEMemoryUtils::ANEMemoryError::Kind::allocationFailed);
    }
}

TEST(ANEMemoryOptimizer, ViewsStayInsideTheirSource)
{
    ANEMemoryOptimizer optimizer;
    const auto source = optimizer.createAlignedArray({16}, MLMultiArrayDataType::float32);
    source.floatData()[10] = 7.0f;
    // Six elements from offset 10 end exactly at the source's sixteenth element, so this is the
    // largest view that fits; it shares the source's memory.
    const auto view = optimizer.createZeroCopyView(source, {6}, 10);
    EXPECT_EQ(view.value(0), 7.0);
    EXPECT_EQ(view.dataPointer(), source.floatData() + 10);

    // True only when the view is refused with invalidArrayBounds; any other outcome, including
    // success, gives false.
    const auto refused = [&](const Shape& shape, std::int64_t offset) {
        try {
            optimizer.createZeroCopyView(source, shape, offset);
        } catch (const DiarizerError& error) {
            return error.kind() == DiarizerError::Kind::invalidArrayBounds;
        }
        return false;
    };
    EXPECT_TRUE(refused({6}, 11));
    EXPECT_TRUE(refused({6}, -1));
    // Ten elements, but its padded second row starts at element 16.
    EXPECT_TRUE(refused({2, 5}, 0));
    // The helpers take the offset before the shape and throw their own error type; given strides
    // {5, 1}, the same ten elements fit inside the sixteen.
    EXPECT_THROW(ANEMemoryUtils::createZeroCopyView(source, 0, {2, 5}), ANEMemoryUtils::ANEMemoryError);
    EXPECT_NO_THROW(ANEMemoryUtils::createZeroCopyView(source, 0, {2, 5}, Shape{5, 1}));
}

TEST(ANEMemoryOptimizer, PoolsByKeyAndCopiesFloats)
{
    ANEMemoryOptimizer optimizer;
    // One buffer is kept per key: the same key and shape return the same object, a new shape gives
    // a different object, and the count stays at one.
    const auto first = optimizer.getPooledBuffer("audio", {1, 64}, MLMultiArrayDataType::float32);
    EXPECT_TRUE(optimizer.getPooledBuffer("audio", {1, 64}, MLMultiArrayDataType::float32).isSameObject(first));
    const auto second = optimizer.getPooledBuffer("audio", {1, 32}, MLMultiArrayDataType::float32);
    EXPECT_FALSE(second.isSameObject(first));
    EXPECT_EQ(optimizer.pooledBufferCount(), 1u);

    std::vector<float> samples(100, 1.5f);
    // Only 64 of the 100 samples fit, so the copy stops at the buffer's end.
    optimizer.optimizedCopy(samples, first, 0);
    EXPECT_EQ(first.value(63), 1.5);
    // Ten values from offset 60 fill elements 60 to 63 and leave element 59 as it was.
    optimizer.optimizedCopy(std::vector<float>(10, 2.0f), first, 60);
    EXPECT_EQ(first.value(59), 1.5);
    EXPECT_EQ(first.value(63), 2.0);
    const auto ints = optimizer.createAlignedArray({4}, MLMultiArrayDataType::int32);
    // Float samples copied into an int32 array leave its zero-filled first element unchanged.
    optimizer.optimizedCopy(samples, ints, 0);
    EXPECT_EQ(ints.value(0), 0);

    optimizer.clearBufferPool();
    EXPECT_EQ(optimizer.pooledBufferCount(), 0u);
}

TEST(ZeroCopyDiarizerFeatureProvider, BatchesAndChains)
{
    ANEMemoryOptimizer optimizer;
    std::vector<MLMultiArray> waveforms, masks;
    for (int i = 0; i < 3; ++i)
        waveforms.push_back(optimizer.createAlignedArray({1, 8}, MLMultiArrayDataType::float32));
    for (int i = 0; i < 2; ++i)
        masks.push_back(optimizer.createAlignedArray({1, 2}, MLMultiArrayDataType::float32));
    // Three waveforms and two masks give two providers, one per pair, so the third waveform is
    // dropped; each provider holds the caller's arrays rather than copies.
    const auto batch = ZeroCopyDiarizerFeatureProvider::createBatch(waveforms, masks);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1]->featureNames(), (std::set<std::string>{"mask", "waveform"}));
    EXPECT_TRUE(batch[1]->multiArray("waveform").isSameObject(waveforms[1]));

    // Chaining from a feature the provider lacks yields nothing.
    EXPECT_FALSE(ZeroCopyDiarizerFeatureProvider::chain(*batch[0], "missing", "audio"));
    const auto chained =
        ZeroCopyDiarizerFeatureProvider::chain(*batch[0], "mask", "weights", {{"extra", MLFeatureValue::int64(3)}});
    ASSERT_TRUE(chained);
    EXPECT_TRUE(chained->multiArray("weights").isSameObject(masks[0]));
    EXPECT_EQ(chained->featureNames().size(), 2u);
}

TEST(DiarizerError, Texts)
{
    // Each factory's message must match its text exactly, including the detail passed to
    // processingFailed.
    const std::pair<DiarizerError, const char*> cases[] = {
        {DiarizerError::processingFailed("x"), "Processing failed: x"},
        {DiarizerError::notInitialized(), "Diarization system not initialized. Call initialize() first."},
        {DiarizerError::modelDownloadFailed(), "Failed to download required models."},
        {DiarizerError::modelCompilationFailed(), "Failed to compile CoreML models."},
        {DiarizerError::embeddingExtractionFailed(), "Failed to extract speaker embedding from audio."},
        {DiarizerError::invalidAudioData(), "Invalid audio data provided."},
        {DiarizerError::memoryAllocationFailed(), "Failed to allocate ANE-aligned memory."},
        {DiarizerError::invalidArrayBounds(), "Array bounds exceeded for zero-copy view."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_STREQ(error.what(), text);
}
