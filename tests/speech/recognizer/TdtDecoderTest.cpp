/*
 * Checks the TDT decoder against synthetic decoder and joint models whose joint answers follow a
 * script of token, probability and duration bin for each frame and label. The decoder carries LSTM
 * state, the last token, the cached predictor output and a timeJump from one chunk to the next in
 * TdtDecoderState. The tests cover where a chunk starts, how many symbols one frame may emit, the
 * per-chunk token cap, clamping of confidences, the flush of a final chunk, and the carry-over
 * into the next chunk. They also cover the shape and type checks of EncoderFrameView and of the
 * decoder projection, which throw ASRError with a fixed message.
 */
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/EncoderFrameView.h"
#include "speech/recognizer/TdtDecoderState.h"
#include "speech/recognizer/TdtDecoderV3.h"
#include "support/speech/SyntheticTdtModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace murmurik;
using parlane::testing::JointAnswer;
using parlane::testing::makeEncoderOutput;
using parlane::testing::SyntheticTdtModels;

namespace {

constexpr int blank = 8192;

JointAnswer blankAnswer()
{
    return {blank, 0.9f, 1};
}

// The hypothesis plus the frame and label of every joint call, in the order they were made.
struct Run {
    TdtHypothesis hypothesis;
    std::vector<std::int64_t> framesSeen;
    std::vector<int> labelsSeen;
};

// Decodes one chunk of `frames` encoder frames with the script; records what the joint saw.
Run decode(const std::function<JointAnswer(std::int64_t, int)>& script, TdtDecoderState& state, std::int64_t frames,
           bool isFinal = false, std::int64_t audioFrames = -1, int frameAdjustment = 0,
           ASRConfig config = ASRConfig::defaultConfig(), std::int64_t offset = 0, bool hiddenFirst = true)
{
    Run run;
    // Wraps the script so that each joint evaluation is recorded before its answer is returned.
    auto models = SyntheticTdtModels::make([&](std::int64_t frame, int label) {
        run.framesSeen.push_back(frame);
        run.labelsSeen.push_back(label);
        return script(frame, label);
    });
    const TdtDecoderV3 decoder(config);
    // With audioFrames left at -1, every encoder frame counts as valid audio.
    run.hypothesis = decoder.decodeWithTimings(makeEncoderOutput(frames, hiddenFirst), frames,
                                               audioFrames < 0 ? frames : audioFrames, models.decoder, models.joint,
                                               state, frameAdjustment, isFinal, offset);
    return run;
}

// Returns what() of an ASRError, or "no error"; any other exception type passes through to the
// test.
std::string failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ASRError& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(TdtDecoderState, ZeroedResetAndUpdate)
{
    TdtDecoderState state;
    // Fresh state has zeroed 2x1x640 hidden and cell arrays and no last token, cached output or
    // time jump.
    EXPECT_EQ(state.hiddenState.shape(), (Shape{2, 1, 640}));
    EXPECT_EQ(state.cellState.count(), 1280);
    for (std::int64_t i = 0; i < 1280; ++i)
        ASSERT_EQ(state.hiddenState.value(i) + state.cellState.value(i), 0.0);
    EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);

    const auto hidden = state.hiddenState;
    hidden.setValue(5, 2.0);
    state.lastToken = 3;
    state.timeJump = 1;
    state.predictorOutput = MLMultiArray::make({1, 640, 1}, MLMultiArrayDataType::float32);
    // reset() zeroes the existing arrays in place and clears the optionals, so `hidden`, taken
    // before the reset, sees element 5 become 0.
    state.reset();
    EXPECT_TRUE(state.hiddenState.isSameObject(hidden));
    EXPECT_EQ(hidden.value(5), 0.0);
    EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);

    const auto newHidden = MLMultiArray::make({2, 1, 640}, MLMultiArrayDataType::float32);
    const auto cell = state.cellState;
    // h_out becomes the new hidden array; c_out is an int64 value here rather than an array, and
    // the cell array stays the same object.
    state.update(MLDictionaryFeatureProvider({{"h_out", newHidden}, {"c_out", MLFeatureValue::int64(1)}}));
    EXPECT_TRUE(state.hiddenState.isSameObject(newHidden));
    EXPECT_TRUE(state.cellState.isSameObject(cell));
}

TEST(EncoderFrameView, AxesCountsAndRefusals)
{
    // 188 encoder frames, of which only 150 count. In the hidden-first layout the hidden axis is 1
    // and time is 2.
    const EncoderFrameView view(makeEncoderOutput(188), 150);
    EXPECT_EQ(view.count, 150);
    EXPECT_EQ(view.hiddenAxis, 1);
    EXPECT_EQ(view.timeAxis, 2);
    std::vector<float> frame(1024 * 3);
    // With 3 as the last argument, the frame's second value lands at index 3 of `frame`.
    view.copyFrame(149, frame.data(), 3);
    EXPECT_EQ(frame[0], 149.0f);
    EXPECT_EQ(frame[3], 0.5f);
    // With hidden-first off, the hidden axis moves to 2.
    EXPECT_EQ(EncoderFrameView(makeEncoderOutput(188, false), 500).hiddenAxis, 2);

    const auto f32 = MLMultiArrayDataType::float32;
    const std::pair<MLMultiArray, const char*> bad[] = {
        {MLMultiArray::make({1, 1024}, f32), "Invalid encoder output shape: [1, 1024]"},
        {MLMultiArray::make({2, 1024, 10}, f32), "Unsupported batch dimension: 2"},
        {MLMultiArray::make({1, 512, 10}, f32), "Encoder hidden size mismatch: [1, 512, 10]"},
        {MLMultiArray::make({1, 1024, 10}, MLMultiArrayDataType::float16), "Unsupported encoder output type: Float16"},
    };
    for (const auto& [array, message] : bad)
        EXPECT_EQ(failure([&] { EncoderFrameView(array, 10); }), std::string("ASR processing failed: ") + message);
    EXPECT_EQ(failure([&] { EncoderFrameView(makeEncoderOutput(10), 0); }),
              "ASR processing failed: Encoder output has no frames");
    // The valid range is 0 to count - 1, so 150, which equals count, and -1 are both refused.
    for (std::int64_t index : {150L, -1L})
        EXPECT_EQ(failure([&] { view.copyFrame(index, frame.data(), 1); }),
                  "ASR processing failed: Encoder frame index out of range: " + std::to_string(index));
}

TEST(TdtDecoderV3, StartFrameAndFrameLimit)
{
    struct Case {
        std::optional<int> timeJump;
        int adjustment;
        std::int64_t expectedStart;
    };
    // Each row pairs the carried timeJump and the frame adjustment with the first frame the joint
    // is asked about. {4, 2} starts at 6, {3, -10} is clamped to 0, and with no timeJump the
    // adjustment alone gives the start ({nullopt, 7} gives 7).
    const Case cases[] = {{0, 0, 25}, {3, -10, 0}, {std::nullopt, 7, 7}, {4, 2, 6}};
    for (const auto& c : cases) {
        TdtDecoderState state;
        state.timeJump = c.timeJump;
        const auto run = decode([](auto, int) { return blankAnswer(); }, state, 50, false, -1, c.adjustment);
        ASSERT_FALSE(run.framesSeen.empty());
        EXPECT_EQ(run.framesSeen.front(), c.expectedStart);
    }

    TdtDecoderState state;
    // 40 valid audio frames out of 50 keep the joint from going past frame 39, and the chunk ends
    // with a timeJump of 0.
    const auto run = decode([](auto, int) { return blankAnswer(); }, state, 50, false, 40);
    EXPECT_EQ(*std::max_element(run.framesSeen.begin(), run.framesSeen.end()), 39);
    EXPECT_EQ(state.timeJump, 0);

    // Fewer than two frames, or a start at or past the end, leaves the state as it was.
    for (auto [frames, adjustment] : {std::pair{1L, 0}, std::pair{10L, 10}}) {
        TdtDecoderState untouched;
        const auto early = decode([](auto, int) { return blankAnswer(); }, untouched, frames, false, -1, adjustment);
        EXPECT_TRUE(early.framesSeen.empty());
        EXPECT_FALSE(untouched.predictorOutput || untouched.timeJump);
        EXPECT_TRUE(early.hypothesis.decState->hiddenState.isSameObject(untouched.hiddenState));
    }
}

TEST(TdtDecoderV3, EmissionsPerFrameAndTokenLimit)
{
    // A token of duration 0 stays on its frame; after the tenth the decoder moves on.
    TdtDecoderState state;
    // Frame 3 answers token 5 with duration 0, so it stays on frame 3 until the per-step limit.
    // With offset 100 each timestamp is 3 + 100 = 103, and the score of 5.0 equals ten tokens at
    // 0.5 each.
    auto run = decode(
        [](std::int64_t frame, int) {
            return frame == 3 ? JointAnswer{5, 0.5f, 0} : blankAnswer();
        },
        state, 20, false, -1, 0, ASRConfig::defaultConfig(), 100);
    EXPECT_EQ(run.hypothesis.ySequence, std::vector<int>(10, 5));
    EXPECT_EQ(run.hypothesis.timestamps, std::vector<std::int64_t>(10, 103));
    EXPECT_FLOAT_EQ(run.hypothesis.score, 5.0f);
    EXPECT_EQ(std::count(run.framesSeen.begin(), run.framesSeen.end(), 3), 10);
    // Frame 4 is asked once, so after the limit the decoder moved on exactly one frame.
    EXPECT_EQ(std::count(run.framesSeen.begin(), run.framesSeen.end(), 4), 1);
    EXPECT_TRUE(run.hypothesis.tokenDurations.empty());

    // With one symbol per step every emission forces the next frame.
    auto single = ASRConfig::defaultConfig();
    single.tdtConfig.maxSymbolsPerStep = 1;
    TdtDecoderState forced;
    // With the limit at 1, the duration-0 tokens at frames 0 and 1 each push the decoder on,
    // giving timestamps 0 and 1.
    run = decode(
        [](std::int64_t frame, int) {
            return frame < 2 ? JointAnswer{9, 1.0f, 0} : blankAnswer();
        },
        forced, 6, false, -1, 0, single);
    EXPECT_EQ(run.hypothesis.timestamps, (std::vector<std::int64_t>{0, 1}));

    // The 151st token is not emitted and ends the chunk.
    TdtDecoderState limited;
    // Every answer is token 7 with duration 1, so only the cap of 150 tokens per chunk stops it.
    // The carried timeJump becomes negative, and the last emitted token is kept.
    run = decode([](std::int64_t, int) { return JointAnswer{7, 1.0f, 1}; }, limited, 200);
    EXPECT_EQ(run.hypothesis.ySequence.size(), 150u);
    EXPECT_EQ(limited.timeJump, 151 - 200);
    EXPECT_EQ(limited.lastToken, 7);
}

TEST(TdtDecoderV3, ConfidenceClampAndDurationErrors)
{
    TdtDecoderState state;
    const float probabilities[] = {1.3f, -0.2f, std::nanf("")};
    // Probabilities 1.3, -0.2 and NaN are stored as 1, 0 and 0, with the encoder output laid out
    // time-first.
    const auto run = decode(
        [&](std::int64_t frame, int) {
            return frame < 3 ? JointAnswer{11, probabilities[frame], 1} : blankAnswer();
        },
        state, 10, false, -1, 0, ASRConfig::defaultConfig(), 0, false);
    EXPECT_EQ(run.hypothesis.tokenConfidences, (std::vector<float>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(run.hypothesis.timestamps, (std::vector<std::int64_t>{0, 1, 2}));

    TdtDecoderState other;
    // Bin 5 has no duration, so the decoder throws instead of advancing.
    EXPECT_EQ(failure([&] {
                  decode([](auto, int) { return JointAnswer{blank, 1.0f, 5}; }, other, 10);
              }),
              "ASR processing failed: Duration bin index out of range: 5");
}

TEST(TdtDecoderV3, FinalChunkFlushAndCarryOver)
{
    // All blank: ten frames in the main loop, then five flush evaluations.
    TdtDecoderState state;
    // A final chunk runs five extra joint evaluations after the ten frames, then clears timeJump
    // and the cached predictor output.
    auto run = decode([](auto, int) { return blankAnswer(); }, state, 10, true);
    EXPECT_EQ(run.framesSeen.size(), 10u + 5u);
    EXPECT_FALSE(state.timeJump || state.predictorOutput);

    // A token whose duration reaches the end is left to the flush, stamped at the last frame.
    TdtDecoderState tail;
    // The token is found only when the blank label is fed at frame 9, and it is stamped 9 + 50 =
    // 59.
    run = decode(
        [](std::int64_t frame, int label) {
            return frame == 9 && label == blank ? JointAnswer{21, 1.0f, 4} : blankAnswer();
        },
        tail, 10, true, -1, 0, ASRConfig::defaultConfig(), 50);
    EXPECT_EQ(run.hypothesis.ySequence, std::vector<int>{21});
    EXPECT_EQ(run.hypothesis.timestamps, std::vector<std::int64_t>{59});

    // The last token of a chunk conditions the next chunk's first step.
    TdtDecoderState stream;
    // A token at frame 5 leaves lastToken 42 and a cached predictor output whose first value the
    // synthetic decoder sets to 42.
    decode([](std::int64_t frame, int) { return frame == 5 ? JointAnswer{42, 1.0f, 1} : blankAnswer(); }, stream, 30);
    EXPECT_EQ(stream.lastToken, 42);
    ASSERT_TRUE(stream.predictorOutput);
    EXPECT_EQ(stream.predictorOutput->value(0), 42);
    // The next chunk starts at frame 25 and feeds the joint the carried label 42 first.
    run = decode([](auto, int) { return blankAnswer(); }, stream, 30);
    EXPECT_EQ(run.framesSeen.front(), 25);
    EXPECT_EQ(run.labelsSeen.front(), 42);

    // After token 7883 the cache is dropped: the next chunk runs the network for it first.
    TdtDecoderState dropped;
    decode(
        [](std::int64_t frame, int) {
            return frame == 2 ? JointAnswer{7883, 1.0f, 1} : blankAnswer();
        },
        dropped, 30);
    EXPECT_EQ(dropped.lastToken, 7883);
    EXPECT_FALSE(dropped.predictorOutput);
    run = decode([](auto, int) { return blankAnswer(); }, dropped, 30);
    EXPECT_EQ(run.labelsSeen.front(), 7883);
}

TEST(TdtDecoderV3, DecoderProjectionLayouts)
{
    // The projection may be 1x1x640 or 1x640x1. A time axis other than 1, or a rank of 2, is
    // refused with the messages below.
    const auto decodeWith = [](Shape projection) {
        auto models = SyntheticTdtModels::make(
            [](std::int64_t frame, int) {
                return frame == 1 ? JointAnswer{3, 1.0f, 1} : blankAnswer();
            },
            projection);
        TdtDecoderState state;
        return TdtDecoderV3(ASRConfig::defaultConfig())
            .decodeWithTimings(makeEncoderOutput(8), 8, 8, models.decoder, models.joint, state, 0, false, 0)
            .ySequence;
    };
    EXPECT_EQ(decodeWith({1, 1, 640}), std::vector<int>{3});
    EXPECT_EQ(decodeWith({1, 640, 1}), std::vector<int>{3});
    EXPECT_EQ(failure([&] {
                  decodeWith({1, 2, 640});
              }),
              "ASR processing failed: Decoder projection time axis must be 1: [1, 2, 640]");
    EXPECT_EQ(failure([&] {
                  decodeWith({1, 640});
              }),
              "ASR processing failed: Invalid decoder projection rank: [1, 640]");
    EXPECT_EQ(failure([&] {
                  // Two 1x1x640 arrays given directly to prepareDecoderStep are refused with a
                  // shape mismatch.
                  TdtDecoderV3::prepareDecoderStep(MLMultiArray::make({1, 1, 640}, MLMultiArrayDataType::float32),
                                                   MLMultiArray::make({1, 1, 640}, MLMultiArrayDataType::float32));
              }),
              "ASR processing failed: Prepared decoder step shape mismatch: 1x1x640");
}
