/*
 * Tests the speaker-mask helpers against a NumPy-made JSON fixture and against hand-built cases,
 * then checks the text of the embedding stage's report lines. For each fixture window, the
 * per-frame speaker weights go through overlapFlags, minimumActivity turns segment and frame
 * durations into a frame count, and choose builds each speaker's mask. activeSpan and resampling
 * to 64 and 150 frames are then checked on that chosen mask. One MaskResampler is reused across
 * all windows and speakers.
 */
#include "speech/diarization/offline/EmbeddingStageStatistics.h"
#include "speech/diarization/offline/SpeakerMasks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace murmurik;

TEST(SpeakerMasks, MatchTheNumPyFixture)
{
    std::ifstream file(MURMURIK_OFFLINE_FIXTURES "/mask_fixture.json");
    const auto fixture = nlohmann::json::parse(file);
    const double minSegment = fixture["minSegmentDuration"];
    MaskResampler resampler;
    int window = 0;
    for (const auto& w : fixture["windows"]) {
        SCOPED_TRACE("window " + std::to_string(window++));
        std::vector<std::vector<float>> weights;
        for (const auto& row : w["weights"]) {
            weights.emplace_back();
            for (const auto& v : row)
                weights.back().push_back(static_cast<float>(v.get<double>()));
        }
        const auto flags = SpeakerMasks::overlapFlags(weights, w["excludeOverlap"]);
        EXPECT_EQ(flags, w["flags"].get<std::vector<bool>>());
        const float minimum = SpeakerMasks::minimumActivity(minSegment, w["frameDuration"]);
        // Compared exactly, so the rounding must match the fixture to the last bit.
        EXPECT_EQ(minimum, w["minimumActivity"].get<double>());
        // The loop reads three speaker columns from every weight row.
        for (std::size_t s = 0; s < 3; ++s) {
            SCOPED_TRACE("speaker " + std::to_string(s));
            std::vector<float> full;
            for (const auto& row : weights)
                full.push_back(row[s]);
            const auto& expected = w["speakers"][s];
            // A null entry marks a silent speaker, whose column must sum to at most zero and which
            // gets no mask.
            if (expected.is_null()) {
                EXPECT_LE(SpeakerMasks::sum(full), 0.0f);
                continue;
            }
            const auto choice = SpeakerMasks::choose(full, flags, minimum);
            std::vector<float> chosen;
            for (const auto& v : expected["chosen"])
                chosen.push_back(static_cast<float>(v.get<double>()));
            EXPECT_EQ(choice.mask, chosen);
            EXPECT_EQ(choice.fallback, expected["fallback"].get<bool>());
            const auto span = SpeakerMasks::activeSpan(choice.mask);
            EXPECT_EQ(span.first, expected["span"][0].get<std::int64_t>());
            EXPECT_EQ(span.second, expected["span"][1].get<std::int64_t>());
            // Each mask is resampled to two lengths, and each value must match within 1e-6.
            for (const auto& [m, key] : {std::pair{64, "resampled64"}, {150, "resampled150"}}) {
                const auto resampled = resampler.resample(choice.mask, m);
                const auto want = expected[key].get<std::vector<double>>();
                ASSERT_EQ(resampled.size(), want.size());
                for (std::size_t i = 0; i < want.size(); ++i)
                    EXPECT_NEAR(resampled[i], want[i], 1e-6) << key << "[" << i << "]";
            }
        }
    }
}

TEST(SpeakerMasks, OverlapFallbackSpanAndResamplingRules)
{
    // 0.001 itself does not count as active.
    const std::vector<std::vector<float>> frames{{0.5f, 0.2f, 0.0f}, {0.5f, 0.001f, 0.0f}};
    // Frame 0 has two speakers above the threshold and counts as overlap; frame 1 does not,
    // because its 0.001 is not above it. With excludeOverlap false, no frame is flagged.
    EXPECT_EQ(SpeakerMasks::overlapFlags(frames, true), (std::vector<bool>{true, false}));
    EXPECT_EQ(SpeakerMasks::overlapFlags(frames, false), (std::vector<bool>{false, false}));

    // 0.0169 s frames need 60 of them for one second.
    const float minimum = SpeakerMasks::minimumActivity(1.0, 0.0169);
    EXPECT_EQ(minimum, 60.0f);
    // A zero or NaN frame duration falls back to a minimum of 1 frame.
    EXPECT_EQ(SpeakerMasks::minimumActivity(1.0, 0.0), 1.0f);
    EXPECT_EQ(SpeakerMasks::minimumActivity(1.0, std::nan("")), 1.0f);
    EXPECT_EQ(SpeakerMasks::minimumActivity(1e300, 1e-300), 9.223372e18f); // saturates, no wrap
    // Each mask has `clean` clean frames followed by 30 overlap frames. With clean = 50, fewer
    // than 60 clean frames remain, so choose falls back and keeps all 80 frames. With clean = 70,
    // the clean frames suffice, so only those 70 are kept and there is no fallback.
    for (const auto& [clean, chosenFrames, fallback] : {std::tuple{50, 80, true}, {70, 70, false}}) {
        std::vector<float> mask(static_cast<std::size_t>(clean + 30), 1.0f);
        std::vector<bool> overlaps(mask.size(), false);
        std::fill(overlaps.begin() + clean, overlaps.end(), true);
        const auto choice = SpeakerMasks::choose(mask, overlaps, minimum);
        EXPECT_EQ(choice.activeWeight, static_cast<float>(chosenFrames)) << clean;
        EXPECT_EQ(choice.fallback, fallback) << clean;
    }

    // Every value is below 0.001, so no frame is active and the span is {0, 0}.
    const std::vector<float> faint(5, 0.0005f);
    EXPECT_EQ(SpeakerMasks::activeSpan(faint), (std::pair<std::int64_t, std::int64_t>{0, 0}));

    MaskResampler resampler;
    // Two values resampled to 4 give {0, 0.25, 0.75, 1}. A single value is repeated, a target
    // length of 0 gives an empty result, and an unchanged length returns the input as it was.
    EXPECT_EQ(resampler.resample(std::vector<float>{0, 1}, 4), (std::vector<float>{0, 0.25f, 0.75f, 1}));
    EXPECT_EQ(resampler.resample(std::vector<float>{0.3f}, 3), (std::vector<float>{0.3f, 0.3f, 0.3f}));
    EXPECT_TRUE(resampler.resample(std::vector<float>{1, 2}, 0).empty());
    const std::vector<float> same{1, 2, 3};
    EXPECT_EQ(resampler.resample(same, 3), same);
}

TEST(EmbeddingStageStatistics, ReportLinesInTheirFormats)
{
    using std::chrono::duration_cast;
    using Duration = EmbeddingStageStatistics::Duration;
    const auto ms = [](double value) {
        return duration_cast<Duration>(std::chrono::duration<double, std::milli>(value));
    };
    EmbeddingStageStatistics stats;
    // Per-window time is fbankTotal / windows (120.5 / 10 = 12.050), and per-eval time is
    // maskPrepTotal / evaluatedMasks (3.2 / 30 = 0.107). The per-valid figures divide by the 20
    // rho vectors: 0.8 / 20 = 0.040, 250 / 20 = 12.5 and 15 / 20 = 0.75.
    stats.windows = 10;
    stats.fbankBatches = 1;
    stats.evaluatedMasks = 30;
    stats.validMasks = 20;
    stats.pldaBatches = 1;
    stats.rhoVectors = 20;
    stats.fbankTotal = ms(120.5);
    stats.maskPrepTotal = ms(3.2);
    stats.resampleTotal = ms(0.8);
    stats.embeddingTotal = ms(250);
    stats.pldaTotal = ms(15);
    EXPECT_EQ(stats.timingLine(),
              "Embedding timings: fbankTotal=120.50ms (perWindow=12.050ms), maskPrepTotal=3.20ms (perEval=0.107ms), "
              "resampleTotal=0.80ms (perValid=0.040ms), embeddingTotal=250.00ms (perValid=12.500ms), "
              "pldaTotal=15.00ms (perValid=0.750ms), batches(fbank=1, plda=1)");
    // The mean is activeWeightTotal divided by the count passed to masksLine: 1234.5 / 20 =
    // 61.725, shown as 61.73.
    stats.activeWeightTotal = 1234.5;
    stats.fallbackMasks = 3;
    stats.emptyMasks = 7;
    EXPECT_EQ(stats.masksLine(20),
              "Embedding masks generated: 20 (meanActiveFrames=61.73, fallbackMasks=3, emptyMasks=7)");

    EmbeddingStageStatistics empty;
    empty.windows = 2;
    empty.evaluatedMasks = 6;
    empty.emptyMasks = 6;
    // A count of zero replaces the summary with a separate message.
    EXPECT_EQ(empty.masksLine(0), "Embedding extractor produced no valid speaker masks");
    // With windows set but no valid masks, the per-valid figures print as 0.000 instead of
    // dividing by zero. A default-constructed statistics object gives no timing line at all.
    ASSERT_TRUE(empty.timingLine());
    EXPECT_NE(empty.timingLine()->find("resampleTotal=0.00ms (perValid=0.000ms), embeddingTotal=0.00ms "
                                       "(perValid=0.000ms), pldaTotal=0.00ms (perValid=0.000ms)"),
              std::string::npos);
    EXPECT_EQ(EmbeddingStageStatistics{}.timingLine(), std::nullopt);
}
