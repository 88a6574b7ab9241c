/*
 * Checks how a stream made by makeStream ends. Buffered values come first, then an error ending is
 * thrown once, after which the stream reports its end. A second finish after the first is ignored.
 */
#include "speech/common/AsyncStream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace murmurik;

TEST(AsyncStream, AnErrorEndingComesAfterTheBufferedValuesAndOnlyOnce)
{
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    continuation.yield(1);
    continuation.yield(2);
    continuation.finish(std::make_exception_ptr(std::runtime_error("segmentation failed")));
    // After finish, yield refuses the value.
    EXPECT_FALSE(continuation.yield(3));
    EXPECT_EQ(stream.next(), 1);
    EXPECT_EQ(stream.next(), 2);
    EXPECT_THROW(
        {
            try {
                stream.next();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "segmentation failed");
                throw;
            }
        },
        std::runtime_error);
    // The error is thrown only once; the next read just reports the end.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(AsyncStream, AnErrorAfterANormalEndIsIgnoredAndAWaitingReaderWakesToIt)
{
    {
        auto [stream, continuation] = AsyncStream<int>::makeStream();
        continuation.finish();
        continuation.finish(std::make_exception_ptr(std::runtime_error("late")));
        EXPECT_EQ(stream.next(), std::nullopt);
    }
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    // The producer runs on its own thread, so the reads below may have to wait for its value and
    // for its error.
    std::jthread producer([continuation = continuation] {
        continuation.yield(7);
        continuation.finish(std::make_exception_ptr(std::logic_error("broken")));
    });
    EXPECT_EQ(stream.next(), 7);
    EXPECT_THROW(stream.next(), std::logic_error);
}
