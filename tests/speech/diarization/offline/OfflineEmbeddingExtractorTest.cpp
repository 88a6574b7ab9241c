/*
 * Checks OfflineEmbeddingExtractor, built by OfflineStandIns from synthetic FBANK and embedding
 * models whose descriptions and behaviour each case varies. The extractor reads its input shapes,
 * weight length and batch limit from those model descriptions, and refuses models lacking a needed
 * input or output. Its audio and weight arrays are compared sample by sample. The FBANK batch runs
 * and embedding runs are checked through the models' recorded calls, including the count and
 * output errors they raise. Warm-up, copies sharing a memory pool, copyFloats and the profiling
 * line are covered last.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/Profiling.h"
#include "speech/recognizer/ArrayAudioSampleSource.h"

#include "OfflineStandIns.h"
#include "support/ErrorText.h"
#include "support/speech/diarization/SyntheticOfflineModels.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmurik;
using parlane::testing::errorText;
using parlane::testing::SyntheticOfflineEmbeddingModel;
using parlane::testing::SyntheticFbankModel;
using parlane::testing::SyntheticPldaModel;

namespace {

using Models = murmurik::testing::OfflineStandIns;
using murmurik::testing::cosine;

// A float32 multiarray description with the given shape and an empty shape constraint.
MLMultiArrayConstraint constraint(Shape shape)
{
    return {std::move(shape), MLMultiArrayDataType::float32, {}};
}

} // namespace

TEST(OfflineEmbeddingExtractor, InputShapesFollowTheModelDescriptions)
{
    MLMultiArrayConstraint enumerated = constraint({1, 1, 0});
    enumerated.shapeConstraint.type = MLMultiArrayShapeConstraint::Type::enumerated;
    enumerated.shapeConstraint.enumeratedShapes = {{1, 1, 48000}, {1, 1, 96000}};
    // The description's shape is set to the first enumerated shape, and the extractor takes 48000
    // samples from it.
    enumerated.shape = {1, 1, 48000};
    MLMultiArrayConstraint ranges = constraint({});
    ranges.shapeConstraint.type = MLMultiArrayShapeConstraint::Type::range;
    // Only per-dimension ranges are given. The array takes the last range's lower bound, 16000,
    // while the sample count stays at the default 160000.
    ranges.shapeConstraint.sizeRanges = {{1, 1}, {1, 1}, {16000, -1}};
    const struct {
        const char* name;
        MLMultiArrayConstraint audio;
        std::int64_t samples;
        Shape shape;
    } cases[] = {
        {"fixed", constraint({1, 1, 160000}), 160000, {1, 1, 160000}},
        {"longer than the window", constraint({1, 1, 200000}), 160000, {1, 1, 200000}},
        {"nothing known", constraint({}), 160000, {1, 1, 160000}},
        {"flexible last", constraint({1, 1, 0}), 1, {1, 1, 1}},
        {"enumerated", enumerated, 48000, {1, 1, 48000}},
        {"size ranges only", ranges, 160000, {1, 1, 16000}},
        {"two dimensions", constraint({0, 32000}), 32000, {1, 32000}},
    };
    for (const auto& testCase : cases) {
        const Models models({.audio = testCase.audio});
        const auto extractor = models.extractor();
        EXPECT_EQ(extractor.audioSampleCount(), testCase.samples) << testCase.name;
        EXPECT_EQ(extractor.fbankInputShape(), testCase.shape) << testCase.name;
    }

    const struct {
        const char* name;
        MLMultiArrayConstraint weights;
        std::int64_t frames;
        Shape shape;
    } weightCases[] = {
        {"fixed", constraint({1, 589}), 589, {1, 589}},
        {"flexible", constraint({0, 0}), 589, {1, 589}},
        {"nothing known", constraint({}), 589, {1, 589}},
        {"other length", constraint({1, 293}), 293, {1, 293}},
    };
    for (const auto& testCase : weightCases) {
        const Models models({}, {.weights = testCase.weights});
        const auto extractor = models.extractor();
        EXPECT_EQ(extractor.weightFrameCount(), testCase.frames) << testCase.name;
        EXPECT_EQ(extractor.weightInputShape(), testCase.shape) << testCase.name;
    }

    const Models models;
    // The configured batch size is clamped to between 1 and 32: 0 and -3 give 1, and 100 gives 32.
    for (const auto& [batch, limit] : {std::pair{0, 1}, {-3, 1}, {7, 7}, {100, 32}}) {
        auto config = OfflineDiarizerConfig::defaultConfig();
        config.setEmbeddingBatchSize(batch);
        EXPECT_EQ(models.extractor(config).modelBatchLimit(), limit) << batch;
    }
}

TEST(OfflineEmbeddingExtractor, ConstructionLogsItsConfiguration)
{
    AppLogCapture capture;
    const Models models;
    models.extractor();
    const auto lines = capture.withPrefix("Offline embedding configured");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "Offline embedding configured with FBANK input audio[1×1×160000] → fbank_features; "
              "embedding consumes fbank_features + weights[1×589] (frames=589), maxBatch=32, "
              "output=embedding");
    // The configuration line is logged at debug level under OfflineEmbedding.
    EXPECT_EQ(lines[0].level, AppLogger::Level::debug);
    EXPECT_EQ(lines[0].category, "OfflineEmbedding");
}

TEST(OfflineEmbeddingExtractor, ModelsWithoutANeededFeatureAreRefused)
{
    const struct {
        const char* name;
        SyntheticFbankModel::Options fbank;
        SyntheticOfflineEmbeddingModel::Options embedding;
        std::string text;
    } cases[] = {
        {"F1 no audio",
         {.audio = std::nullopt},
         {},
         "FBANK model is missing `audio` multiarray input; required for offline pipeline"},
        {"F1 audio without constraint",
         {.audioWithoutConstraint = true},
         {},
         "FBANK model is missing `audio` multiarray input; required for offline pipeline"},
        {"F2", {.featuresOutput = false}, {}, "FBANK model missing `fbank_features` multiarray output"},
        {"F3", {}, {.featuresInput = false}, "Embedding model missing `fbank_features` multiarray input"},
        {"F4", {}, {.weights = std::nullopt}, "Embedding model missing `weights` multiarray input"},
        {"F5", {}, {.embeddingDeclared = false}, "Embedding model missing `embedding` multiarray output"},
    };
    for (const auto& testCase : cases) {
        AppLogCapture capture;
        const Models models(testCase.fbank, testCase.embedding);
        try {
            models.extractor();
            ADD_FAILURE() << testCase.name << ": built";
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed) << testCase.name;
            EXPECT_EQ(std::string(error.what()), "Processing failed: " + testCase.text) << testCase.name;
        }
        // Each refusal logs exactly one error-level record, with the message before the
        // "Processing failed: " prefix is added.
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u) << testCase.name;
        EXPECT_EQ(records[0].message, testCase.text);
        EXPECT_EQ(records[0].level, AppLogger::Level::error);
    }
}

TEST(OfflineEmbeddingExtractor, AudioFromASourceFillsTheArrayAsTheSamplesThemselvesDo)
{
    std::vector<float> samples(1000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.001f * static_cast<float>(i + 1);
    const ArrayAudioSampleSource source(samples);
    // A plain array, and one whose rows are padded to the tile size.
    for (const auto& shape : {Shape{1, 1, 600}, Shape{2, 50}}) {
        const Models models({.audio = constraint(shape)});
        const auto extractor = models.extractor();
        const struct {
            std::int64_t offset, count;
        } stretches[] = {{0, 600}, {300, 200}, {700, 600}, {1000, 600}, {0, 0}};
        for (const auto& stretch : stretches) {
            const auto direct = extractor.makeAudioArray(source, stretch.offset, stretch.count);
            // The samples as the stage once copied them: a zeroed window, then what the source has.
            std::vector<float> window(600, 0.0f);
            source.copySamples(window.data(), stretch.offset, 600);
            const auto copied = extractor.makeAudioArray(window.data(), stretch.count);
            ASSERT_EQ(direct.shape(), copied.shape());
            // Every element is compared, including any padding added by the array layout.
            for (std::int64_t i = 0; i < direct.count(); ++i)
                ASSERT_EQ(direct.value(i), copied.value(i)) << shape.size() << " " << stretch.offset << " " << i;
        }
    }
}

TEST(OfflineEmbeddingExtractor, FilterBankBatchesAndTheirFailures)
{
    const Models models;
    const auto extractor = models.extractor();
    // An empty batch returns nothing and never runs the model.
    EXPECT_TRUE(extractor.runFbankBatch({}).empty());
    EXPECT_TRUE(models.fbank.batches->runs().empty());

    const auto samples = murmurik::testing::voiceOnly(murmurik::testing::Voice::A, 1.0);
    const auto audio = extractor.makeAudioArray(samples.data(), 1000);
    ASSERT_EQ(audio.shape(), (Shape{1, 1, 160000}));
    EXPECT_EQ(audio.value(999), samples[999]);
    // The array is always the model's full 160000 samples, and everything past `count` is zero.
    EXPECT_EQ(audio.value(1000), 0.0);
    EXPECT_EQ(audio.value(159999), 0.0);

    const auto features = extractor.runFbankBatch({audio, extractor.makeAudioArray(samples.data(), 0)});
    ASSERT_EQ(features.size(), 2u);
    // Two inputs go to the model as one run of two.
    EXPECT_EQ(models.fbank.batches->runs(), std::vector<std::size_t>{2});
    const std::int64_t frame0A[] = {0, 0, 0}, frame10A[] = {0, 10, 0};
    EXPECT_EQ(features[0].value(frame0A), 1.0); // 1000 samples reach into frame 3
    EXPECT_EQ(features[0].value(frame10A), 0.0);
    // The array built from zero samples is all zeros, so its features are zero.
    EXPECT_EQ(features[1].value(frame0A), 0.0);
    EXPECT_EQ(extractor.runFbank(audio).value(frame0A), 1.0);

    const Models short_({.batchOneShort = true});
    EXPECT_EQ(errorText([&] {
                  short_.extractor().runFbankBatch({audio, audio});
              }),
              "Processing failed: FBANK batch produced 1 outputs for 2 inputs");
    const Models missing({.resultWithoutFeatures = 1});
    EXPECT_EQ(errorText([&] {
                  // A result lacking the features output is reported with its batch index.
                  missing.extractor().runFbankBatch({audio, audio});
              }),
              "Processing failed: FBANK model missing fbank_features output at batch index 1");
    const Models failing({.failOnBatch = 1});
    // The model's own error passes through without the "Processing failed: " prefix.
    EXPECT_EQ(errorText([&] { failing.extractor().runFbank(audio); }), "FBANK stand-in failed on purpose");
    const Models none({.batchOneShort = true});
    // The single-input path reports the count error in the same way, here with 0 outputs for 1
    // input.
    EXPECT_EQ(errorText([&] { none.extractor().runFbank(audio); }),
              "Processing failed: FBANK batch produced 0 outputs for 1 inputs");
}

TEST(OfflineEmbeddingExtractor, EmbeddingsFollowTheWeightedVoices)
{
    const Models models;
    const auto extractor = models.extractor();
    // Voice A in the first half of the window, voice B in the second.
    using murmurik::testing::Voice;
    // 10 s, A for the first 5 s and B for the last 5 s, which fills the 160000-sample window at 16
    // kHz.
    const auto samples = murmurik::testing::SyntheticVoices::timeline({{Voice::A, 0, 5}, {Voice::B, 5, 10}}, 10);
    const auto features = extractor.runFbank(extractor.makeAudioArray(samples.data(), 160000));

    std::vector<float> firstHalf(589, 0.0f), secondHalf(589, 0.0f);
    // The first mask weights frames 0–289 and the second frames 300–588. The ten frames between
    // them stay zero.
    std::fill(firstHalf.begin(), firstHalf.begin() + 290, 1.0f);
    std::fill(secondHalf.begin() + 300, secondHalf.end(), 1.0f);
    const auto a = extractor.runEmbedding(features, extractor.makeWeightsArray(firstHalf));
    const auto b = extractor.runEmbedding(features, extractor.makeWeightsArray(secondHalf));
    ASSERT_EQ(a.size(), 256u);
    // Each mask picks out the embedding of the voice under it, so the two results are orthogonal.
    EXPECT_EQ(a, murmurik::testing::SyntheticVoices::embeddingOf({1, 0, 0}));
    EXPECT_EQ(b, murmurik::testing::SyntheticVoices::embeddingOf({0, 1, 0}));
    EXPECT_NEAR(cosine(a, b), 0.0, 1e-9);
    // The embedding model receives the mask values exactly as given.
    EXPECT_EQ(models.embedding.calls->runs().back(), secondHalf);

    // A short mask is zero-padded; a long one cut.
    const auto weights = extractor.makeWeightsArray(std::vector<float>(700, 1.0f));
    // A 700-value mask is cut to the model's 589 frames.
    EXPECT_EQ(weights.count(), 589);
    EXPECT_EQ(extractor.makeWeightsArray(std::vector<float>(3, 1.0f)).value(3), 0.0);

    const Models half({}, {.float16Embedding = true});
    const auto halfExtractor = half.extractor();
    // A float16 embedding output is converted to float and matches the float32 result within 1e-3.
    const auto converted = halfExtractor.runEmbedding(features, halfExtractor.makeWeightsArray(firstHalf));
    ASSERT_EQ(converted.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_NEAR(converted[i], a[i], 1e-3) << i;

    const Models silent({}, {.embeddingProduced = false});
    const auto silentExtractor = silent.extractor();
    // A model that returns no embedding output makes the run fail with a processing error.
    EXPECT_EQ(errorText([&] { silentExtractor.runEmbedding(features, silentExtractor.makeWeightsArray(firstHalf)); }),
              "Processing failed: Embedding model missing embedding output");
}

TEST(OfflineEmbeddingExtractor, WarmUpRunsBothModelsOnZeros)
{
    const Models models;
    const auto extractor = models.extractor();
    extractor.warmUpModels();
    // Warm-up runs FBANK once with a batch of one.
    EXPECT_EQ(models.fbank.batches->runs(), std::vector<std::size_t>{1});
    ASSERT_EQ(models.embedding.calls->runs().size(), 1u);
    // The embedding warm-up uses an all-zero mask of the full 589 frames.
    EXPECT_EQ(models.embedding.calls->runs()[0], std::vector<float>(589, 0.0f));
    // Copies share the pool.
    const auto copy = extractor;
    // Both refer to the same optimizer object, so the copy does not get a pool of its own.
    EXPECT_EQ(&copy.memoryOptimizer(), &extractor.memoryOptimizer());
}

TEST(OfflineEmbeddingExtractor, CopyRoutineAndProfilingLine)
{
    const std::vector<float> source{1, 2, 3, 4, 5};
    std::vector<float> destination(3, 0);
    // Copies `count` floats starting `offset` values into the source. Offset 2 and count 3 give 3,
    // 4, 5.
    OfflineEmbeddingExtractor::copyFloats(source.data(), 2, 3, destination.data());
    EXPECT_EQ(destination, (std::vector<float>{3, 4, 5}));
    // A null destination must be accepted, and nothing is written.
    OfflineEmbeddingExtractor::copyFloats(source.data(), 0, 3, nullptr);
    std::vector<float> same{7, 8};
    // Source and destination may be the same buffer, and the values are left unchanged.
    OfflineEmbeddingExtractor::copyFloats(same.data(), 0, 2, same.data());
    EXPECT_EQ(same, (std::vector<float>{7, 8}));

    ::testing::internal::CaptureStderr();
    logProfiling("x");
    // The profiling line goes to stderr with a "[Profiling] " prefix and a trailing newline.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Profiling] x\n");
}
