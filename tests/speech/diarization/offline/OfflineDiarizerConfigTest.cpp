/*
 * Tests OfflineDiarizerConfig and the plain records used around it. validate() is driven through a
 * table of single-setting changes, and each expected text and error kind is checked. Further tests
 * pin the OfflineDiarizationError messages and payloads, the defaults, the equivalence of the flat
 * and member-wise constructors, and that each flat setter moves only its own reading. The window
 * and step sample arithmetic is checked at tiny, huge, negative, NaN and infinite durations, and
 * default-built SegmentationOutput and VBxOutput values are read back.
 */
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/SegmentationOutput.h"
#include "speech/diarization/offline/VBxOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace murmurik;

namespace {

// change is applied to a default configuration. An empty text means validate must not throw, and
// kind is only checked when a text is given.
struct ValidationCase {
    const char* name;
    std::function<void(OfflineDiarizerConfig&)> change;
    // Empty: passes.
    std::string text;
    OfflineDiarizationError::Kind kind = OfflineDiarizationError::Kind::invalidConfiguration;
};

// Only OfflineDiarizationError is caught, so any other exception fails the test. kind is written
// only when validate throws.
std::string validationText(const OfflineDiarizerConfig& config, OfflineDiarizationError::Kind* kind = nullptr)
{
    try {
        config.validate();
    } catch (const OfflineDiarizationError& error) {
        if (kind)
            *kind = error.kind();
        return error.what();
    }
    return "";
}

} // namespace

TEST(OfflineDiarizerConfig, ValidationReportsTheFirstBrokenRuleWithItsText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string prefix = "Invalid configuration: ";
    // √2 is accepted and 0 is refused, so the threshold range is open at 0 and closed at √2. NaN
    // is refused and printed as "nan". A batch size of 32 passes and 33 fails, both batch failures
    // with kind invalidBatchSize. The last case uses the next float above 0.5, printed with enough
    // digits to show the difference.
    const std::vector<ValidationCase> cases{
        {"default", [](auto&) {}, ""},
        {"threshold sqrt 2", [](auto& c) { c.clustering.threshold = std::sqrt(2.0); }, ""},
        {"threshold 0", [](auto& c) { c.clustering.threshold = 0; },
         prefix + "clustering.threshold must be within (0, sqrt(2)], got 0.0"},
        {"threshold 1.5", [](auto& c) { c.clustering.threshold = 1.5; },
         prefix + "clustering.threshold must be within (0, sqrt(2)], got 1.5"},
        {"threshold nan", [nan](auto& c) { c.clustering.threshold = nan; },
         prefix + "clustering.threshold must be within (0, sqrt(2)], got nan"},
        {"Fa and Fb",
         [](auto& c) {
             // Both values are broken, and the single expected message names both of them.
             c.setFa(0);
             c.setFb(-1);
         },
         prefix + "clustering warm-start Fa/Fb must be positive (Fa=0.0, Fb=-1.0)"},
        {"window and onset",
         [](auto& c) {
             // The onset of 2 is also out of range, but the expected text names only the window,
             // so the window rule is checked first.
             c.setWindowDuration(0);
             c.setSpeechOnsetThreshold(2);
         },
         prefix + "segmentation.windowDurationSeconds must be positive, got 0.0"},
        {"sample rate", [](auto& c) { c.setSampleRate(0); }, prefix + "sampleRate must be positive"},
        {"step ratio 1", [](auto& c) { c.setSegmentationStepRatio(1); }, ""},
        {"step ratio 1.01", [](auto& c) { c.setSegmentationStepRatio(1.01); },
         prefix + "segmentation.stepRatio must be within (0, 1], got 1.01"},
        {"step ratio -0.25", [](auto& c) { c.setSegmentationStepRatio(-0.25); },
         prefix + "segmentation.stepRatio must be within (0, 1], got -0.25"},
        {"batch 0", [](auto& c) { c.setEmbeddingBatchSize(0); }, "Invalid batch size: embeddingBatchSize must be > 0",
         OfflineDiarizationError::Kind::invalidBatchSize},
        {"batch 33", [](auto& c) { c.setEmbeddingBatchSize(33); },
         "Invalid batch size: embeddingBatchSize must be <= 32 to fit PLDA batch limits",
         OfflineDiarizationError::Kind::invalidBatchSize},
        {"batch 32", [](auto& c) { c.setEmbeddingBatchSize(32); }, ""},
        {"iterations", [](auto& c) { c.setMaxVBxIterations(0); }, prefix + "maxVBxIterations must be > 0, got 0"},
        {"tolerance", [](auto& c) { c.setConvergenceTolerance(0); }, prefix + "convergenceTolerance must be positive"},
        {"min segment", [](auto& c) { c.setMinSegmentDuration(-1); },
         prefix + "embedding.minSegmentDuration must be >= 0"},
        {"min gap", [](auto& c) { c.setMinGapDuration(-0.1); }, prefix + "minGapDuration must be >= 0"},
        {"min on", [](auto& c) { c.setSegmentationMinDurationOn(-1); },
         prefix + "segmentation.minDurationOn must be >= 0"},
        {"min off", [nan](auto& c) { c.setSegmentationMinDurationOff(nan); },
         prefix + "segmentation.minDurationOff must be >= 0"},
        {"onset", [](auto& c) { c.setSpeechOnsetThreshold(1.5f); },
         prefix + "speechOnsetThreshold must be within [0, 1], got 1.5"},
        {"offset equal to onset",
         [](auto& c) {
             // Equal onset and offset pass, so the offset's upper bound includes the onset.
             c.setSpeechOnsetThreshold(0.7f);
             c.setSpeechOffsetThreshold(0.7f);
         },
         ""},
        {"offset above onset", [](auto& c) { c.setSpeechOffsetThreshold(std::nextafter(0.5f, 1.0f)); },
         prefix + "speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.50000006"},
    };
    for (const auto& testCase : cases) {
        auto config = OfflineDiarizerConfig::defaultConfig();
        testCase.change(config);
        // Seeded with a kind that none of these cases expects, so a kind that validationText never
        // writes cannot pass by accident.
        auto kind = OfflineDiarizationError::Kind::noSpeechDetected;
        EXPECT_EQ(validationText(config, &kind), testCase.text) << testCase.name;
        if (!testCase.text.empty()) {
            EXPECT_EQ(kind, testCase.kind) << testCase.name;
        }
    }
}

TEST(OfflineDiarizerConfig, ErrorsDescribeThemselvesWithTheirCasePrefix)
{
    EXPECT_STREQ(OfflineDiarizationError::noSpeechDetected().what(), "No speech detected in audio");
    EXPECT_EQ(OfflineDiarizationError::noSpeechDetected().payload(), "");
    EXPECT_STREQ(OfflineDiarizationError::modelNotLoaded("x").what(), "Model not loaded: x");
    EXPECT_STREQ(OfflineDiarizationError::processingFailed("x").what(), "Processing failed: x");
    // errorDescription adds the "Failed to export data: " prefix, while payload keeps the raw
    // text.
    const auto exportFailed = OfflineDiarizationError::exportFailed("disk full");
    EXPECT_EQ(exportFailed.errorDescription(), "Failed to export data: disk full");
    EXPECT_EQ(exportFailed.payload(), "disk full");
}

TEST(OfflineDiarizerConfig, DefaultsAndFlatInitialiserStoreEverySetting)
{
    const auto config = OfflineDiarizerConfig::defaultConfig();
    EXPECT_EQ(config.windowDuration(), 10.0);
    EXPECT_EQ(config.sampleRate(), 16000);
    EXPECT_EQ(config.segmentationStepRatio(), 0.2);
    EXPECT_EQ(config.embeddingBatchSize(), 32);
    EXPECT_TRUE(config.shouldExcludeOverlaps());
    EXPECT_EQ(config.clusteringThreshold(), 0.6);
    EXPECT_EQ(config.Fa(), 0.07);
    EXPECT_EQ(config.Fb(), 0.8);
    EXPECT_EQ(config.maxVBxIterations(), 20);
    EXPECT_EQ(config.convergenceTolerance(), 0.0001);
    EXPECT_EQ(config.minGapDuration(), 0.1);
    EXPECT_FALSE(config.embeddingExportPath());
    // community() returns a reference to the same object on every call.
    EXPECT_EQ(&OfflineDiarizerConfig::Segmentation::community(), &OfflineDiarizerConfig::Segmentation::community());

    // Stored as given, even where validation would refuse.
    const OfflineDiarizerConfig flat(2.0, 0.1, 0.2, 5.0, 8000, 0.5, 64, false, 0.25, 0.3, 0.6f, 0.4f, 0.05, 0.07, 7,
                                     0.01, std::string("/tmp/e.json"));
    // The member-wise groups take the same seventeen values in a different order, and equality
    // shows each one lands in the same setting. Batch size 64 is kept even though validate refuses
    // anything above 32.
    const OfflineDiarizerConfig memberwise({5.0, 8000, 0.05, 0.07, 0.5, 0.6f, 0.4f}, {64, false, 0.25}, {2.0, 0.1, 0.2},
                                           {7, 0.01}, OfflineDiarizerConfig::PostProcessing(0.3),
                                           OfflineDiarizerConfig::Export(std::string("/tmp/e.json")));
    EXPECT_EQ(flat, memberwise);
}

TEST(OfflineDiarizerConfig, FlatWritersChangeOnlyTheirOwnSetting)
{
    using Config = OfflineDiarizerConfig;
    // Each writer sets a value that differs from its default, and it must line up index for index
    // with the reader of the same setting below.
    const std::vector<std::pair<const char*, std::function<void(Config&)>>> writers{
        {"clusteringThreshold", [](Config& c) { c.setClusteringThreshold(0.9); }},
        {"Fa", [](Config& c) { c.setFa(0.5); }},
        {"Fb", [](Config& c) { c.setFb(0.5); }},
        {"windowDuration", [](Config& c) { c.setWindowDuration(5); }},
        {"sampleRate", [](Config& c) { c.setSampleRate(8000); }},
        {"segmentationStepRatio", [](Config& c) { c.setSegmentationStepRatio(0.5); }},
        {"embeddingBatchSize", [](Config& c) { c.setEmbeddingBatchSize(4); }},
        {"embeddingExcludeOverlap", [](Config& c) { c.setEmbeddingExcludeOverlap(false); }},
        {"minSegmentDuration", [](Config& c) { c.setMinSegmentDuration(2); }},
        {"minGapDuration", [](Config& c) { c.setMinGapDuration(2); }},
        {"speechOnsetThreshold", [](Config& c) { c.setSpeechOnsetThreshold(0.9f); }},
        {"speechOffsetThreshold", [](Config& c) { c.setSpeechOffsetThreshold(0.1f); }},
        {"segmentationMinDurationOn", [](Config& c) { c.setSegmentationMinDurationOn(1); }},
        {"segmentationMinDurationOff", [](Config& c) { c.setSegmentationMinDurationOff(1); }},
        {"maxVBxIterations", [](Config& c) { c.setMaxVBxIterations(3); }},
        {"convergenceTolerance", [](Config& c) { c.setConvergenceTolerance(0.5); }},
        {"embeddingExportPath", [](Config& c) { c.setEmbeddingExportPath("x.json"); }},
    };
    // A leaf reader per writer, in the same order, to find which settings moved.
    const std::vector<std::function<std::string(const Config&)>> readers{
        [](const Config& c) { return std::to_string(c.clusteringThreshold()); },
        [](const Config& c) { return std::to_string(c.Fa()); },
        [](const Config& c) { return std::to_string(c.Fb()); },
        [](const Config& c) { return std::to_string(c.windowDuration()); },
        [](const Config& c) { return std::to_string(c.sampleRate()); },
        [](const Config& c) { return std::to_string(c.segmentationStepRatio()); },
        [](const Config& c) { return std::to_string(c.embeddingBatchSize()); },
        [](const Config& c) { return std::to_string(c.embeddingExcludeOverlap()); },
        [](const Config& c) { return std::to_string(c.minSegmentDuration()); },
        [](const Config& c) { return std::to_string(c.minGapDuration()); },
        [](const Config& c) { return std::to_string(c.speechOnsetThreshold()); },
        [](const Config& c) { return std::to_string(c.speechOffsetThreshold()); },
        [](const Config& c) { return std::to_string(c.segmentationMinDurationOn()); },
        [](const Config& c) { return std::to_string(c.segmentationMinDurationOff()); },
        [](const Config& c) { return std::to_string(c.maxVBxIterations()); },
        [](const Config& c) { return std::to_string(c.convergenceTolerance()); },
        [](const Config& c) { return c.embeddingExportPath().value_or("-"); },
    };
    const auto original = Config::defaultConfig();
    for (std::size_t w = 0; w < writers.size(); ++w) {
        auto config = original;
        writers[w].second(config);
        for (std::size_t r = 0; r < readers.size(); ++r)
            EXPECT_EQ(readers[r](config) != readers[r](original), r == w) << writers[w].first << " / reader " << r;
    }
    auto config = original;
    config.setClusteringThreshold(0.9);
    // The flat setters write the nested fields, and shouldExcludeOverlaps reads the same flag as
    // embedding.excludeOverlap.
    EXPECT_EQ(config.clustering.threshold, 0.9);
    config.setEmbeddingExcludeOverlap(false);
    EXPECT_FALSE(config.shouldExcludeOverlaps());
    EXPECT_FALSE(config.embedding.excludeOverlap);
}

TEST(OfflineDiarizerConfig, WindowSizesTruncateTwiceAndNeverWrap)
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    // 10 s at 16000 Hz gives 160000 samples per window, and a step ratio of 0.2 gives 32000.
    EXPECT_EQ(config.samplesPerWindow(), 160000);
    EXPECT_EQ(config.samplesPerStep(), 32000);

    config.setSegmentationStepRatio(0.000001);
    // 0.000001 × 160000 = 0.16 truncates to 0, yet the step comes out as 1.
    EXPECT_EQ(config.samplesPerStep(), 1);

    // 197.44 samples make a window of 197, whose step is 137 (not 138 from 197.44 × 0.7).
    config = OfflineDiarizerConfig::defaultConfig();
    config.setWindowDuration(0.01234);
    config.setSegmentationStepRatio(0.7);
    EXPECT_EQ(config.samplesPerWindow(), 197);
    EXPECT_EQ(config.samplesPerStep(), 137);

    // Durations too large for int64 saturate to its maximum, −1e300 saturates to its minimum and
    // NaN gives 0. In each of these cases the step stays at least 1.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    config.setWindowDuration(1e300);
    EXPECT_EQ(config.samplesPerWindow(), max);
    EXPECT_GE(config.samplesPerStep(), 1);
    config.setWindowDuration(-1e300);
    EXPECT_EQ(config.samplesPerWindow(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(config.samplesPerStep(), 1);
    config.setWindowDuration(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(config.samplesPerWindow(), 0);
    EXPECT_EQ(config.samplesPerStep(), 1);
    config.setWindowDuration(std::numeric_limits<double>::infinity());
    EXPECT_EQ(config.samplesPerWindow(), max);
}

TEST(OfflinePipelineRecords, WarmUpSegmentationAndEmptyVBxReadBack)
{
    const auto config = OfflineDiarizerConfig::defaultConfig();
    // Positional fields: the readbacks show the first FrameRows list is logProbs, the second
    // speakerWeights, the first integer numChunks, then chunkOffsets, then frameDuration, here
    // max(10, 0.001) = 10.
    const SegmentationOutput warmUp{
        {FrameRows(1, 1, 0.0f)}, {FrameRows(1, 1, 1.0f)}, 1, 1, 1, {0.0}, std::max(config.windowDuration(), 0.001)};
    EXPECT_EQ(warmUp.numChunks, 1);
    EXPECT_EQ(warmUp.speakerWeights[0][0][0], 1.0f);
    EXPECT_EQ(warmUp.logProbs[0][0][0], 0.0f);
    EXPECT_EQ(warmUp.chunkOffsets, std::vector<double>{0.0});
    EXPECT_EQ(warmUp.frameDuration, 10.0);
    const auto copy = warmUp;
    EXPECT_EQ(copy, warmUp);

    // A default VBxOutput has zero clusters and empty vectors. This is the value refine returns
    // for an empty feature list in the VBx tests.
    const VBxOutput empty;
    EXPECT_EQ(empty.numClusters, 0);
    EXPECT_TRUE(empty.gamma.empty() && empty.pi.empty() && empty.hardClusters.empty() && empty.elbos.empty());
}
