/*
 * Tests AsrManager against synthetic recognition models that log their preprocessor, decoder and
 * joint runs. A Recognizer bundles the models with an initialized manager. spoken() builds audio
 * whose blocks stand for token ids, so the expected text and timings follow from the ids. The
 * tests cover results and timings, input length and the fixed preprocessor window, and the blank
 * id per model version. They also cover the token-to-text and timing helpers, use before
 * initialization or after cleanup, per-source decoder states, encoder input and output names,
 * removal of repeated tokens across chunks, and WAV and PCM inputs.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/AsrManager.h"
#include "support/ErrorText.h"
#include "support/speech/SyntheticParakeetSet.h"
#include "support/TempDir.h"
#include "support/speech/SyntheticRecognitionModels.h"
#include "AudioFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace murmurik;
using murmurik::testing::silence;
using parlane::testing::errorText;
using parlane::testing::SyntheticRecognitionModels;

namespace {

// Blocks of token ids: `lead` silent blocks, then the tokens, then silence, one second at least.
std::vector<float> spoken(const std::vector<int>& tokens, int lead = 2, int tail = 3)
{
    std::vector<int> blocks(static_cast<std::size_t>(lead), 0);
    blocks.insert(blocks.end(), tokens.begin(), tokens.end());
    blocks.insert(blocks.end(), static_cast<std::size_t>(tail), 0);
    auto samples = SyntheticRecognitionModels::samplesForTokens(blocks);
    // The manager refuses anything under one second of 16 kHz audio, so short token runs are
    // padded with zeros to 16000 samples.
    if (samples.size() < 16000)
        samples.resize(16000, 0.0f);
    return samples;
}

struct Recognizer {
    SyntheticRecognitionModels models;
    AsrManager manager;

    // Builds the synthetic set for the given options and initializes the manager with the models
    // for that version.
    explicit Recognizer(SyntheticRecognitionModels::Options options = {}, AsrModelVersion version = AsrModelVersion::v3)
        : models(SyntheticRecognitionModels::make(std::move(options)))
    {
        manager.initialize(models.asrModels(version));
    }
    ASRResult run(const std::vector<float>& samples, AudioSource source = AudioSource::microphone)
    {
        return manager.transcribe(std::span<const float>(samples), source);
    }
};

} // namespace

TEST(AsrManager, RecognisesTheSpokenTokensWithTimings)
{
    Recognizer recognizer;
    const auto samples = spoken({1, 2, 2, 3, 0, 42});
    const auto result = recognizer.run(samples);
    EXPECT_EQ(result.text, "hello world worlds w42");
    EXPECT_FLOAT_EQ(result.confidence, 0.9f);
    // The six tokens plus five silent blocks fit inside the one-second padding, so the duration is
    // exactly 1.0.
    EXPECT_DOUBLE_EQ(result.duration, 1.0);
    ASSERT_TRUE(result.tokenTimings);
    ASSERT_EQ(result.tokenTimings->size(), 5u);
    EXPECT_EQ(result.tokenTimings->front().token, " hello");
    // Each block is one 0.08 s frame, so after two silent blocks the first token starts at 0.16;
    // token 42 is block 7, so it starts at 7 × 0.08.
    EXPECT_DOUBLE_EQ(result.tokenTimings->front().startTime, 0.16);
    EXPECT_EQ(result.tokenTimings->back().tokenId, 42);
    EXPECT_DOUBLE_EQ(result.tokenTimings->back().startTime, 7 * 0.08);
}

TEST(AsrManager, InputLengthsAndTheWindow)
{
    Recognizer recognizer;
    EXPECT_EQ(errorText([&] { recognizer.run(silence(15999)); }),
              "Invalid audio data provided. Must be at least 1 second of 16kHz audio.");
    // Audio that is too short is refused before the preprocessor runs.
    EXPECT_TRUE(recognizer.models.preprocessorLog->runs().empty());

    for (const std::size_t count : {16000u, 100000u, 240000u}) {
        const auto joints = recognizer.models.tdt.jointCalls->load();
        const auto result = recognizer.run(silence(count));
        const auto run = recognizer.models.preprocessorLog->runs().back();
        // The preprocessor always receives a 240000-sample window, while audioLength reports the
        // real count.
        EXPECT_EQ(run.samples, 240000) << count;
        EXPECT_EQ(run.audioLength, static_cast<std::int64_t>(count));
        // Silence is blank on every frame, so the joint runs once per frame of audio.
        EXPECT_EQ(recognizer.models.tdt.jointCalls->load() - joints, (static_cast<int>(count) + 1279) / 1280);
        EXPECT_EQ(result.text, "");
        // An empty transcript still reports the minimum confidence of 0.1.
        EXPECT_FLOAT_EQ(result.confidence, 0.1f);
        EXPECT_TRUE(result.tokenTimings && result.tokenTimings->empty());
        EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(count) / 16000);
    }
}

TEST(AsrManager, TheModelVersionChoosesTheBlank)
{
    SyntheticRecognitionModels::Options answersV2Blank;
    // The synthetic joint answers 1024 where it means blank; a v2 manager treats 1024 as blank, so
    // only token 5 is timed.
    answersV2Blank.blankAnswer = 1024;
    Recognizer v2(answersV2Blank, AsrModelVersion::v2);
    EXPECT_EQ(v2.run(spoken({5}, 2, 20)).tokenTimings->size(), 1u);
    Recognizer v3(answersV2Blank, AsrModelVersion::v3);
    // For a v3 set 1024 is a token like any other.
    EXPECT_GT(v3.run(spoken({5}, 2, 20)).tokenTimings->size(), 10u);
}

TEST(AsrManager, TextAndTimingsFromTokens)
{
    Recognizer recognizer;
    auto models = recognizer.models.asrModels();
    // A leading U+2581 starts a new word; the empty token 4 adds nothing, the unknown id 99 is
    // skipped, and "ld" joins onto "wor".
    models.vocabulary = {{1, "\u2581Hello"}, {2, "\u2581wor"}, {3, "ld"}, {4, ""}};
    recognizer.manager.initialize(models);
    auto& manager = recognizer.manager;
    EXPECT_EQ(manager.convertTokensToText({1, 2, 4, 99, 3}, {}).first, "Hello world");
    EXPECT_EQ(manager.convertTokensToText({}, {}).first, "");

    struct Case {
        std::vector<std::int64_t> timestamps;
        std::vector<int> durations;
        std::vector<std::pair<double, double>> spans;
    };
    // Frame indices become seconds at 0.08 each. A token ends at the next token's start when that
    // is later, and otherwise after its duration, at least one frame: 10 then 15 with durations
    // {0, 2} gives 0.80 to 1.20 and 1.20 to 1.36.
    const Case cases[] = {
        {{10, 12}, {}, {{0.80, 0.96}, {0.96, 1.04}}},
        {{10, 15}, {0, 2}, {{0.80, 1.20}, {1.20, 1.36}}},
        {{10, 10}, {0, 1}, {{0.80, 0.88}, {0.80, 0.88}}},
        {{12, 10}, {}, {{0.80, 0.96}, {0.96, 1.04}}}, // sorted by time
    };
    for (const auto& c : cases) {
        const auto timings = manager.createTokenTimings({1, 42}, c.timestamps, {0.5f, 0.7f}, c.durations);
        ASSERT_EQ(timings.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(timings[i].startTime, c.spans[i].first, 1e-9) << c.timestamps[0];
            EXPECT_NEAR(timings[i].endTime, c.spans[i].second, 1e-9) << c.timestamps[0];
        }
    }
    const auto timings = manager.createTokenTimings({1, 42}, {10, 12}, {0.5f, 0.7f}, {});
    EXPECT_EQ(timings[0].token, " Hello");
    // An id missing from the vocabulary is named token_42.
    EXPECT_EQ(timings[1].token, "token_42");
    // Timestamps and tokens of different lengths give no timings.
    EXPECT_TRUE(manager.createTokenTimings({1, 42}, {10}, {0.5f, 0.7f}, {}).empty());

    AppLogCapture capture;
    const auto start = std::chrono::steady_clock::now();
    // One confidence for three tokens is logged as unexpected; confidence falls back to 0.5 and no
    // timings are built.
    const auto result = manager.buildResult({1, 2, 3}, {1, 2, 3}, {0.9f}, {}, 32000, start);
    EXPECT_FLOAT_EQ(result.confidence, 0.5f);
    EXPECT_TRUE(result.tokenTimings->empty());
    EXPECT_EQ(capture.withPrefix("Expected token confidences but got none - this should not happen").size(), 1u);
    // Confidence is kept between 0.1 and 1.0: 0.01 rises to 0.1, and values above 1.0 come back as
    // 1.0.
    EXPECT_FLOAT_EQ(manager.buildResult({1}, {1}, {0.01f}, {}, 16000, start).confidence, 0.1f);
    EXPECT_FLOAT_EQ(manager.buildResult({1, 3}, {1, 2}, {1.0f, 1.5f}, {}, 16000, start).confidence, 1.0f);
}

TEST(AsrManager, WithoutModels)
{
    parlane::testing::TempDir folder;
    const auto wav = folder / "take.wav";
    murmurik::testing::writeFile(wav, murmurik::testing::makeBuffer(16000, 1, 20000, [](auto, auto) { return 0.0f; }));
    std::ofstream(folder / "noise.wav") << "not audio";

    AsrManager manager;
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(errorText([&] { manager.transcribe(wav, AudioSource::microphone); }),
              "AsrManager not initialized. Call initialize() first.");
    try {
        // For a file that is not audio, the converter's own exception reaches the caller, not an
        // ASRError.
        manager.transcribe(folder / "noise.wav", AudioSource::microphone);
        FAIL();
    } catch (const ASRError&) {
        FAIL() << "the converter's error is passed on";
    } catch (const std::exception&) {
    }

    Recognizer recognizer;
    EXPECT_TRUE(recognizer.manager.isAvailable());
    // cleanup drops the models, so later decoding calls fail; resetState still succeeds and the
    // vocabulary survives.
    recognizer.manager.cleanup();
    EXPECT_FALSE(recognizer.manager.isAvailable());
    EXPECT_EQ(errorText([&] { recognizer.manager.resetDecoderState(); }),
              "AsrManager not initialized. Call initialize() first.");
    EXPECT_EQ(errorText([&] { recognizer.run(silence(16000)); }),
              "AsrManager not initialized. Call initialize() first.");
    recognizer.manager.resetState();
    EXPECT_FALSE(recognizer.manager.vocabulary().empty());
}

TEST(AsrManager, DecoderStatesArePrimedAfterEachRecognition)
{
    Recognizer recognizer;
    auto& manager = recognizer.manager;
    // Each audio source owns separate decoder state storage, whose addresses the decoder runs are
    // compared against below.
    const void* microphone = manager.decoderState(AudioSource::microphone).hiddenState.dataPointer();
    const void* system = manager.decoderState(AudioSource::system).hiddenState.dataPointer();
    recognizer.run(spoken({5, 6}), AudioSource::system);

    const auto runs = recognizer.models.tdt.decoderLog->runs();
    ASSERT_GE(runs.size(), 2u);
    // The last two decoder runs prime the states after recognition, one per source, each with
    // target 0 and zero input.
    const auto& first = runs[runs.size() - 2];
    const auto& second = runs.back();
    EXPECT_EQ(first.target, 0);
    EXPECT_EQ(second.target, 0);
    EXPECT_EQ(first.hiddenStorage, microphone);
    EXPECT_EQ(second.hiddenStorage, system);
    EXPECT_EQ(first.hiddenIn + second.hiddenIn, 0.0f);
    // The synthetic decoder adds one to the state on every run.
    EXPECT_EQ(manager.decoderState(AudioSource::microphone).hiddenState.value(0), 1.0);
    EXPECT_EQ(manager.decoderState(AudioSource::system).hiddenState.value(0), 1.0);

    // A second model set replaces the first and leaves the states alone.
    auto other = SyntheticRecognitionModels::make();
    auto set = other.asrModels();
    set.vocabulary = {{5, "\u2581five"}};
    manager.initialize(set);
    EXPECT_EQ(manager.vocabulary().size(), 1u);
    EXPECT_EQ(manager.decoderState(AudioSource::system).hiddenState.value(0), 1.0);
    EXPECT_EQ(recognizer.run(spoken({5})).text, "five");
    // Only the new set's preprocessor ran, so it fully replaced the old one.
    EXPECT_EQ(other.preprocessorLog->runs().size(), 1u);

    manager.resetState();
    // resetState zeroes the decoder states that initialize left alone.
    EXPECT_EQ(manager.decoderState(AudioSource::system).hiddenState.value(0), 0.0);
}

TEST(AsrManager, EncoderInputsByName)
{
    SyntheticRecognitionModels::Options fallback;
    // An encoder taking audio_signal and audio_length still receives its inputs through the
    // fallback names.
    fallback.encoderInputs = {"audio_signal", "mel_length"};
    EXPECT_EQ(Recognizer(fallback).run(spoken({1, 2})).text, "hello world");

    SyntheticRecognitionModels::Options missing;
    missing.encoderInputs = {"mel", "features"};
    // A missing input is reported together with every available and fallback name.
    EXPECT_EQ(errorText([&] { Recognizer(missing).run(spoken({1})); }),
              "ASR processing failed: Missing required encoder input: features. Available inputs: mel, mel_length, "
              "fallback inputs: audio_length, audio_signal");

    SyntheticRecognitionModels::Options renamed;
    renamed.encoderOutput = "frames";
    EXPECT_EQ(errorText([&] { Recognizer(renamed).run(spoken({1})); }),
              "ASR processing failed: Invalid encoder output");
}

TEST(AsrManager, OverlapRemoval)
{
    Recognizer recognizer;
    const auto& manager = recognizer.manager;
    struct Case {
        std::vector<int> previous, current, kept;
        int removed;
    };
    // Rows hold the previous tokens, the current tokens, what is kept and how many are removed;
    // with no overlap, nothing is removed.
    const Case cases[] = {
        {{5, 6, 7, 8}, {7, 8, 9}, {9}, 2},
        {{1, 7883}, {7883, 4, 5}, {4, 5}, 1},
        {{1, 2, 3, 7883}, {7883, 2, 3, 7883, 9}, {9}, 4}, // dropped, then the exact overlap
        {{1, 2, 3, 4}, {9, 8, 2, 3, 6}, {6}, 4},          // shifted repeat at position 2
        {{1, 2}, {3, 4}, {3, 4}, 0},
        {{1}, {1, 2}, {1, 2}, 0},
    };
    for (const auto& c : cases) {
        const auto [kept, removed] = manager.removeDuplicateTokenSequence(c.previous, c.current, 12);
        EXPECT_EQ(kept, c.kept) << c.current.front();
        EXPECT_EQ(removed, c.removed) << c.current.front();
    }

    AppLogCapture capture;
    std::vector<int> late(25, 9);
    late[21] = 2;
    late[22] = 3;
    // With 25 current tokens the log shows boundarySearch=20: a repeat starting at index 21 is not
    // found, while one at index 19 removes 19 + 2 = 21 tokens.
    EXPECT_EQ(manager.removeDuplicateTokenSequence({1, 2, 3, 4}, late, 12).second, 0); // beyond the boundary search
    late[21] = 9;
    late[19] = 2;
    late[20] = 3;
    EXPECT_EQ(manager.removeDuplicateTokenSequence({1, 2, 3, 4}, late, 12).second, 21);
    ASSERT_EQ(capture.withPrefix("Found duplicate sequence").size(), 1u);
    EXPECT_EQ(capture.withPrefix("Found duplicate sequence").front().message,
              "Found duplicate sequence length=2 at currStart=19: [2, 3] (boundarySearch=20)");
    manager.removeDuplicateTokenSequence({5, 6, 7, 8}, {7, 8, 9}, 12);
    // An exact overlap at the boundary logs its own message, separate from the shifted-repeat one.
    EXPECT_EQ(capture.withPrefix("Found exact suffix-prefix overlap of length 2: [7, 8]").size(), 1u);
}

TEST(AsrManager, RecognisesAWavFileWithASetLoadedFromDisk)
{
    parlane::testing::SyntheticParakeetSet set;
    parlane::testing::TempDir folder;
    const auto models = folder / "parakeet-tdt-0.6b-v3-coreml";
    parlane::testing::SyntheticParakeetSet::write(models);
    AsrManager manager;
    // AsrModels::load reads the set just written into the versioned folder.
    manager.initialize(AsrModels::load(models));

    const auto samples = spoken({1, 2, 3});
    const auto wav = folder / "take.wav";
    murmurik::testing::writeFile(wav,
                                 murmurik::testing::makeBuffer(16000, 1, static_cast<uint32_t>(samples.size()),
                                                               [&](auto, auto i) { return samples[i]; }));
    // Tokens 1, 2, 3 join into "hello worlds", because token 3 attaches to the word before it.
    EXPECT_EQ(manager.transcribe(wav, AudioSource::microphone).text, "hello worlds");
    EXPECT_EQ(set.models().preprocessorLog->runs().size(), 1u);
}

TEST(AsrManager, PcmBuffersAreTakenAsTheyAreOrConverted)
{
    Recognizer recognizer;
    const auto samples = spoken({1, 2});
    const auto mono = murmurik::testing::makeBuffer(16000, 1, static_cast<uint32_t>(samples.size()),
                                                    [&](auto, auto i) { return samples[i]; });
    EXPECT_EQ(recognizer.manager.transcribe(mono, AudioSource::microphone).text, "hello world");

    const auto stereo = murmurik::testing::makeBuffer(48000, 2, 48000, [](auto, auto) { return 0.0f; });
    const auto result = recognizer.manager.transcribe(stereo, AudioSource::system);
    EXPECT_DOUBLE_EQ(result.duration, 1.0);
    // One second of 48 kHz stereo is converted to 16000 mono samples before recognition.
    EXPECT_EQ(recognizer.models.preprocessorLog->runs().back().audioLength, 16000);
}
