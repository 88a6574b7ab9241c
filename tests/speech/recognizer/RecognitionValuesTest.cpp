/*
 * Checks the plain values of the recognizer: the encoder frame count, the default configuration,
 * the error texts, the real-time factor and the reports of PerformanceMonitor. The monitor tests
 * inject a clock that moves only when the measured work advances it, so elapsed times are exact.
 * They also capture the app log and the signposts to see what each measurement emits. Measured
 * operations feed the aggregate; measured components and failed operations do not.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/common/SignpostCapture.h"
#include "speech/recognizer/ASRConfig.h"
#include "speech/recognizer/ASRConstants.h"
#include "speech/recognizer/ASRError.h"
#include "speech/recognizer/ASRResult.h"
#include "speech/recognizer/PerformanceMonitor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murmurik;

TEST(ASRConstants, EncoderFramesCoverTheSamples)
{
    // Frames round up at 1,280 samples each. 1,281 samples need two frames, 16,000 samples (12.5
    // frames) need 13, and zero samples give zero.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {1, 1}, {1280, 1}, {1281, 2}, {16000, 13}};
    for (auto [samples, frames] : cases)
        EXPECT_EQ(ASRConstants::calculateEncoderFrames(samples), frames) << samples;
}

TEST(ASRConfig, DefaultsAreIndependentCopies)
{
    auto config = ASRConfig::defaultConfig();
    EXPECT_EQ(config.sampleRate, 16000);
    EXPECT_EQ(config.tdtConfig.durationBins, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(config.tdtConfig.maxSymbolsPerStep, 10);
    EXPECT_EQ(config.tdtConfig.maxTokensPerChunk, 150);
    EXPECT_EQ(config.tdtConfig.consecutiveBlankLimit, 5);
    EXPECT_EQ(config.tdtConfig.boundarySearchFrames, 20);
    EXPECT_TRUE(config.tdtConfig.includeTokenDuration);
    // Changing the returned copy leaves later defaults at 8192, so defaultConfig builds a fresh
    // value on each call.
    config.tdtConfig.blankId = 1024;
    EXPECT_EQ(ASRConfig::defaultConfig().tdtConfig.blankId, 8192);
}

TEST(ASRError, DescriptionsAreExact)
{
    // A processing failure prefixes its detail with its own text, while an unsupported platform's
    // detail is the whole message.
    const std::pair<ASRError, const char*> cases[] = {
        {ASRError::processingFailed("Invalid encoder output"), "ASR processing failed: Invalid encoder output"},
        {ASRError::unsupportedPlatform("no ANE"), "no ANE"},
        {ASRError::notInitialized(), "AsrManager not initialized. Call initialize() first."},
        {ASRError::invalidAudioData(), "Invalid audio data provided. Must be at least 1 second of 16kHz audio."},
        {ASRError::modelLoadFailed(), "Failed to load Parakeet CoreML models."},
        {ASRError::modelCompilationFailed(), "CoreML model compilation failed after recovery attempts."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_STREQ(error.what(), text);
}

TEST(ASRResult, RealTimeFactor)
{
    ASRResult result;
    result.duration = 15.0;
    result.processingTime = 0.5;
    // The factor is duration over processing time: 15 / 0.5 = 30. A zero processing time gives
    // infinity, not an error.
    EXPECT_FLOAT_EQ(result.rtfx(), 30.0f);
    result.processingTime = 0;
    EXPECT_TRUE(std::isinf(result.rtfx()));
}

TEST(PerformanceMonitor, ReportTexts)
{
    // Seconds print with three decimals, RTFx and memory with one, so 0.0125 shows as 0.013 and
    // 100.25 MB as 100.2. A missing GPU value shows N/A; a set one shows as a percentage.
    ASRPerformanceMetrics metrics{0.0125, 0.5, 1.25, 2.0, 15.0f, 100.25f, std::nullopt};
    EXPECT_EQ(metrics.summary(),
              "Performance Metrics:\n- Preprocessor: 0.013s\n- Encoder: 0.500s\n"
              "- Decoder: 1.250s\n- Total: 2.000s\n- RTFx: 15.0x real-time\n"
              "- Peak Memory: 100.2 MB\n- GPU Utilization: N/A");
    metrics.gpuUtilization = 12.5f;
    EXPECT_TRUE(metrics.summary().ends_with("\n- GPU Utilization: 12.5%"));
}

TEST(PerformanceMonitor, MeasuresAggregatesAndSkipsFailures)
{
    using namespace std::chrono;
    steady_clock::time_point fake{};
    // The clock moves only when a measured closure adds to fake, so measured durations are exact.
    PerformanceMonitor monitor([&] { return fake; });
    EXPECT_FALSE(monitor.getAggregatedMetrics());

    AppLogCapture capture;
    auto [value, record] = monitor.measureOperation("Transcription", 30.0f, [&] {
        fake += milliseconds(1500);
        return 7;
    });
    EXPECT_EQ(value, 7);
    // 30 seconds of audio processed in 1.5 seconds of work gives 30 / 1.5 = 20.
    EXPECT_FLOAT_EQ(record.rtfx, 20.0f);
    EXPECT_GT(record.peakMemoryMB, 0.0f);
    ASSERT_EQ(capture.withPrefix("Transcription completed: Performance Metrics:\n").size(), 1u);
    EXPECT_NE(capture.records()[0].message.find("- RTFx: 20.0x real-time"), std::string::npos);

    // The throwing operation passes its exception on and leaves neither a metrics record nor a log
    // line.
    EXPECT_THROW(monitor.measureOperation("Failing", 1.0f, []() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(monitor.metrics().size(), 1u);
    EXPECT_EQ(capture.records().size(), 1u);

    auto [text, seconds] = monitor.measureComponent("Decoder", [&] {
        fake += milliseconds(250);
        return std::string("ok");
    });
    // A component's time comes back with its value but is not added to the operation metrics.
    EXPECT_DOUBLE_EQ(seconds, 0.25);
    EXPECT_EQ(monitor.metrics().size(), 1u);
}

TEST(PerformanceMonitor, MarksEachMeasurementAsASignpostInterval)
{
    using Kind = SignpostRecord::Kind;
    PerformanceMonitor monitor;
    SignpostCapture capture;
    // An operation that measures a component inside it: the intervals nest, each with its own id.
    monitor.measureOperation("Transcription", 1.0f, [&] { return monitor.measureComponent("Decoder", [] { return 1; }); });
    EXPECT_THROW(monitor.measureOperation("Failing", 1.0f, []() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_THROW(monitor.measureComponent("Failing", []() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 6u);
    const std::string subsystem = AppLogger::defaultSubsystem();
    for (const auto& record : records) {
        EXPECT_EQ(record.subsystem, subsystem);
        EXPECT_EQ(record.category, "Performance");
    }
    auto shape = [](const SignpostRecord& r) { return std::pair(r.name, r.kind); };
    EXPECT_EQ(shape(records[0]), std::pair(std::string("ASR.Operation"), Kind::begin));
    EXPECT_EQ(shape(records[1]), std::pair(std::string("ASR.Component"), Kind::begin));
    EXPECT_EQ(shape(records[2]), std::pair(std::string("ASR.Component"), Kind::end));
    EXPECT_EQ(shape(records[3]), std::pair(std::string("ASR.Operation"), Kind::end));
    // The begin and end of one interval share an id, and the nested intervals get different ids.
    EXPECT_EQ(records[0].id, records[3].id);
    EXPECT_EQ(records[1].id, records[2].id);
    EXPECT_NE(records[0].id, records[1].id);
    // A failing operation's interval stays open.
    EXPECT_EQ(shape(records[4]), std::pair(std::string("ASR.Operation"), Kind::begin));
    EXPECT_EQ(shape(records[5]), std::pair(std::string("ASR.Component"), Kind::begin));
}

TEST(AggregatedMetrics, MeanOfTwoRecords)
{
    // Fields in order: average RTFx, average processing time, maximum memory and sample count.
    AggregatedMetrics aggregate{15.0f, 2.0, 150.0f, 2};
    EXPECT_EQ(aggregate.summary(),
              "Aggregated Metrics (2 samples):\n- Average RTFx: 15.0x real-time\n"
              "- Average Processing Time: 2.000s\n- Max Memory Usage: 150.0 MB");

    using namespace std::chrono;
    steady_clock::time_point fake{};
    PerformanceMonitor monitor([&] { return fake; });
    monitor.measureOperation("a", 10.0f, [&] {
        fake += seconds(1);
        return 0;
    });
    monitor.measureOperation("b", 60.0f, [&] {
        fake += seconds(3);
        return 0;
    });
    const auto result = monitor.getAggregatedMetrics();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sampleCount, 2u);
    // The two operations give 10 / 1 = 10 and 60 / 3 = 20, whose mean is 15. Their times of 1 s
    // and 3 s average to 2 s.
    EXPECT_FLOAT_EQ(result->averageRTFx, 15.0f);
    EXPECT_DOUBLE_EQ(result->averageProcessingTime, 2.0);
    // After reset the monitor holds no records, so the aggregate is empty again.
    monitor.reset();
    EXPECT_FALSE(monitor.getAggregatedMetrics());
}
