/*
 * Tests small polish building blocks: a stop signal that keeps the first reason recorded, the
 * user-facing texts of engine errors, equality of stream events, and the router's mark of which
 * engine is running.
 */
#include "polish/PolishEngineError.h"
#include "polish/PolishEngineRouter.h"
#include "polish/PolishStopSignal.h"
#include "polish/PolishStreamEvent.h"

#include <gtest/gtest.h>

#include <thread>

namespace parlane {
namespace {

TEST(PolishStopSignal, FirstReasonWins)
{
    PolishStopSignal signal;
    EXPECT_FALSE(signal.reason());
    signal.record(PolishStopReason::timedOut);
    signal.record(PolishStopReason::cancelled);
    EXPECT_EQ(signal.reason(), PolishStopReason::timedOut);
}

TEST(PolishStopSignal, RacingReasonsLeaveExactlyOne)
{
    // Many rounds give the two record calls many chances to interleave; whichever wins, both
    // threads must read the same single reason.
    for (int round = 0; round < 200; ++round) {
        PolishStopSignal signal;
        std::optional<PolishStopReason> seenByTimer;
        std::thread timer([&] {
            signal.record(PolishStopReason::timedOut);
            seenByTimer = signal.reason();
        });
        signal.record(PolishStopReason::cancelled);
        auto seenHere = signal.reason();
        // join makes the timer thread's write to seenByTimer visible here before it is compared.
        timer.join();
        ASSERT_TRUE(seenHere);
        EXPECT_EQ(seenHere, seenByTimer);
        EXPECT_EQ(signal.reason(), seenHere);
    }
}

TEST(PolishEngineError, UserTexts)
{
    // Only the missing-model text names the model. Load and inference failures keep their detail
    // out of the user text, and unavailable shows its message unchanged.
    EXPECT_EQ(
        PolishEngineError::modelMissing("qwen3-4b-q4km").errorDescription(),
        "The polish model \xE2\x80\x9Cqwen3-4b-q4km\xE2\x80\x9D isn't installed. Download it on the Models screen.");
    EXPECT_EQ(PolishEngineError::loadFailed("bad magic").errorDescription(),
              "The polish model couldn't be loaded. Check it on the Models screen.");
    EXPECT_EQ(PolishEngineError::inferenceFailed("decode -1").errorDescription(),
              "The polish engine stopped before it answered. Check it on the Models screen.");
    EXPECT_EQ(PolishEngineError::unavailable("Apple Intelligence is turned off.").errorDescription(),
              "Apple Intelligence is turned off.");
    // what() ignores the detail, yet errors with different details compare unequal, so equality
    // includes the detail.
    EXPECT_STREQ(PolishEngineError::loadFailed("x").what(), PolishEngineError::loadFailed("y").what());
    EXPECT_NE(PolishEngineError::loadFailed("x"), PolishEngineError::loadFailed("y"));
}

TEST(PolishStreamEvent, EqualityFollowsCaseAndPayload)
{
    EXPECT_EQ(PolishStreamEvent::token("a"), PolishStreamEvent::token("a"));
    EXPECT_NE(PolishStreamEvent::token("a"), PolishStreamEvent::token("b"));
    EXPECT_NE(PolishStreamEvent::stopped(PolishStopReason::capped),
              PolishStreamEvent::stopped(PolishStopReason::timedOut));
    EXPECT_EQ(PolishStreamEvent::failed(PolishEngineError::loadFailed("x")),
              PolishStreamEvent::failed(PolishEngineError::loadFailed("x")));
    EXPECT_TRUE(PolishStreamEvent::incomplete().isIncomplete());
    // An incomplete event is its own case and does not equal an empty token.
    EXPECT_NE(PolishStreamEvent::incomplete(), PolishStreamEvent::token(""));
}

TEST(PolishEngineRouter, OldRunEndLeavesNewerMark)
{
    PolishEngineRouter router;
    EXPECT_FALSE(router.liveEngine());
    router.clearLive(PolishEngineRouter::Engine::local); // nothing marked: no effect
    EXPECT_FALSE(router.liveEngine());

    router.markLive(PolishEngineRouter::Engine::apple);
    router.markLive(PolishEngineRouter::Engine::local);
    // Clearing takes effect only for the engine that is marked, so an older run ending after a
    // newer one started leaves the newer mark.
    router.clearLive(PolishEngineRouter::Engine::apple);
    EXPECT_EQ(router.liveEngine(), PolishEngineRouter::Engine::local);
    router.clearLive(PolishEngineRouter::Engine::local);
    EXPECT_FALSE(router.liveEngine());
}

} // namespace
} // namespace parlane
