/*
 * Tests streaming voice activity detection, where a caller passes one chunk and the previous
 * stream state to processStreamingChunk and gets back a probability, an optional start or end
 * event, and the next state. The fixture's feed helper runs a whole probability sequence through a
 * fresh state, one synthetic 4096-sample chunk per value, and records each event with its chunk
 * index. The tests check event sample positions, rounding to seconds, state accounting for
 * odd-sized chunks, non-finite settings, failure without a model, and two threads sharing one
 * manager.
 */
#include "speech/diarization/vad/VadError.h"
#include "speech/diarization/vad/VadManager.h"

#include "support/speech/diarization/SyntheticVadModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticVadModel;
using Kind = VadStreamEvent::Kind;

// Events of a stream fed one 4096-sample chunk per probability: (chunk index, event).
using Events = std::vector<std::pair<std::size_t, VadStreamEvent>>;

class StreamingVadTest : public ::testing::Test {
protected:
    // The state from each result must be passed into the next call; the stream does not advance
    // otherwise. Each returned probability must equal the value the chunk was built from.
    Events feed(const std::vector<float>& probabilities, const VadSegmentationConfig& config = {},
                bool returnSeconds = false, int resolution = 1)
    {
        Events events;
        auto state = VadManager::makeStreamState();
        for (std::size_t i = 0; i < probabilities.size(); ++i) {
            const auto result = manager.processStreamingChunk(SyntheticVadModel::chunks({probabilities[i]}), state,
                                                              config, returnSeconds, resolution);
            EXPECT_EQ(result.probability, probabilities[i]);
            if (result.event)
                events.emplace_back(i, *result.event);
            state = result.state;
        }
        return events;
    }

    SyntheticVadModel standIn;
    VadManager manager{VadConfig::defaultConfig(), standIn.model()};
};

TEST_F(StreamingVadTest, SpeechStartsAtTheChunkLessThePad)
{
    EXPECT_EQ(feed({0.9f}), (Events{{0, {Kind::speechStart, 0, std::nullopt}}}));
    EXPECT_EQ(feed({0.1f, 0.1f, 0.1f, 0.9f}), (Events{{3, {Kind::speechStart, 10688, std::nullopt}}}));
    // A start at chunk 3 lies at 3 × 4096 − 1600 = 10688 samples, which is 0.668 s. It is reported
    // as 0.67 with resolution 2 and as 0.7 with resolution 1.
    EXPECT_EQ(feed({0.1f, 0.1f, 0.1f, 0.9f}, {}, true, 2).at(0).second.time, 0.67);
    EXPECT_EQ(feed({0.1f, 0.1f, 0.1f, 0.9f}, {}, true, 1).at(0).second.time, 0.7);
}

TEST_F(StreamingVadTest, SpeechEndsOnTheFourthSilentChunk)
{
    // Speech in chunks 0–1 ends on the fourth silent chunk (index 5) at 2 × 4096 + 1600 = 9792.
    EXPECT_EQ(feed({0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f}),
              (Events{{0, {Kind::speechStart, 0, std::nullopt}},
                      {5, {Kind::speechEnd, 2 * 4096 + 1600, std::nullopt}}}));
    // The 0.9 clears the pending silence; a band chunk keeps it.
    EXPECT_EQ(feed({0.9f, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f}).size(), 1u);
    EXPECT_EQ(feed({0.9f, 0.1f, 0.8f, 0.1f, 0.1f}).back(),
              (std::pair<std::size_t, VadStreamEvent>{4, {Kind::speechEnd, 4096 + 1600, std::nullopt}}));
    // After an end, speech starts again.
    const auto again = feed({0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f});
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2],
              (std::pair<std::size_t, VadStreamEvent>{5, {Kind::speechStart, 5 * 4096 - 1600, std::nullopt}}));
}

TEST_F(StreamingVadTest, StateAdvancesByTheChunkAsPassed)
{
    // processedSamples counts every sample passed: a 1000-sample chunk, then a 6000-sample one
    // whose probability comes from its first 4096 (0.1), for 7000 in total. Each call returns a
    // new state and leaves its input state as it was.
    const auto first = manager.processStreamingChunk(std::vector<float>(1000, 0.9f), VadManager::makeStreamState());
    EXPECT_EQ(first.state.processedSamples, 1000);
    EXPECT_TRUE(first.state.triggered);
    EXPECT_EQ(first.state.modelState.hiddenState, std::vector<float>(128, 1.0f));
    EXPECT_EQ(first.state.modelState.context, std::vector<float>(64, 0.9f));
    // Longer than a chunk: scored on its first 4096, counted whole.
    auto longer = std::vector<float>(4096, 0.1f);
    longer.resize(6000, 0.9f);
    const auto second = manager.processStreamingChunk(longer, first.state);
    EXPECT_EQ(second.probability, 0.1f);
    EXPECT_EQ(second.state.processedSamples, 7000);
    EXPECT_EQ(second.state.tempEndSample, 7000);
    // Feeding the same state again repeats the step.
    EXPECT_EQ(manager.processStreamingChunk(longer, first.state).state, second.state);
}

TEST_F(StreamingVadTest, AnInfiniteMinimumSilenceNeverEndsSpeech)
{
    VadSegmentationConfig config;
    config.minSilenceDuration = std::numeric_limits<double>::infinity();
    config.speechPadding = std::numeric_limits<double>::infinity();
    const auto events = feed({0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, config);
    EXPECT_EQ(events, (Events{{0, {Kind::speechStart, 0, std::nullopt}}}));
}

// Without a model, processStreamingChunk throws VadError and the caller's state is unchanged.
TEST(StreamingVadWithoutModelTest, FailsAndLeavesTheStateAlone)
{
    VadManager manager;
    auto state = VadManager::makeStreamState();
    state.processedSamples = 4096;
    const auto before = state;
    try {
        manager.processStreamingChunk(std::vector<float>(4096, 0.9f), state);
        ADD_FAILURE() << "no error";
    } catch (const VadError& error) {
        EXPECT_STREQ(error.what(), "VAD system not initialized");
    }
    EXPECT_EQ(state, before);
}

TEST_F(StreamingVadTest, StreamsShareAManager)
{
    // Two threads each feed their own sequence 50 times through the same manager. The jthreads
    // join at the closing brace, before their last results are compared with the single-threaded
    // runs.
    standIn.setKeepInputs(false);
    const std::vector<float> a{0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.1f};
    const std::vector<float> b{0.1f, 0.1f, 0.9f, 0.8f, 0.1f, 0.1f, 0.1f, 0.1f};
    const auto aloneA = feed(a);
    const auto aloneB = feed(b);
    Events fromA;
    Events fromB;
    {
        std::jthread first([&] {
            for (int round = 0; round < 50; ++round)
                fromA = feed(a);
        });
        std::jthread second([&] {
            for (int round = 0; round < 50; ++round)
                fromB = feed(b);
        });
    }
    EXPECT_EQ(fromA, aloneA);
    EXPECT_EQ(fromB, aloneB);
}

} // namespace
} // namespace murmurik::testing
