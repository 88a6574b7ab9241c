/*
 * Tests offline speech segmentation, which turns per-chunk speech probabilities into speech
 * segments in seconds. repeat builds probability runs, resultsOf wraps each probability as one
 * VadResult, and segmentsOf converts expected sample ranges at 16 kHz to seconds. Each table case
 * sets a segmentation config and a total sample count, then compares VadManager::segmentSpeech
 * output. Further tests cover the explicit negative threshold and a full pass over audio through
 * the synthetic model. In the default expectations one chunk is 4096 samples and the pad is 1600
 * samples (0.1 s): speech in chunk 1 starts at 4096 − 1600 = 2496.
 */
#include "speech/diarization/vad/VadManager.h"

#include "support/speech/diarization/SyntheticVadModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace murmurik::testing {
namespace {

using parlane::testing::SyntheticVadModel;
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

std::vector<float> repeat(std::initializer_list<std::pair<float, int>> runs)
{
    std::vector<float> probabilities;
    for (const auto& [p, n] : runs)
        probabilities.insert(probabilities.end(), static_cast<std::size_t>(n), p);
    return probabilities;
}

// Only the probability matters to segmentation here; the remaining fields are fixed at false, 0
// and the initial VadState.
std::vector<VadResult> resultsOf(const std::vector<float>& probabilities)
{
    std::vector<VadResult> results;
    for (const float p : probabilities)
        results.push_back({p, false, 0, VadState::initial()});
    return results;
}

std::vector<VadSegment> segmentsOf(const Ranges& ranges)
{
    std::vector<VadSegment> segments;
    for (const auto& [s, e] : ranges)
        segments.push_back({static_cast<double>(s) / 16000, static_cast<double>(e) / 16000});
    return segments;
}

struct Case {
    const char* name;
    std::vector<float> probabilities;
    // A total of 0 stands for the chunk count times 4096, so the last chunk is full; a nonzero
    // total lets the audio end earlier.
    std::int64_t total; // 0: 4096 per chunk
    std::function<void(VadSegmentationConfig&)> configure;
    Ranges expected;
};

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(SpeechSegmentationTest, ProbabilityTables)
{
    const auto none = [](VadSegmentationConfig&) {};
    const auto maxSpeech = [](double seconds) {
        return [=](VadSegmentationConfig& c) { c.maxSpeechDuration = seconds; };
    };
    // The first case ends speech after chunk 3 at 4 × 4096 + 1600 = 17984. In "four do", four
    // silent chunks close the first segment at 4096 + 1600 = 5696, and the second starts at 5 ×
    // 4096 − 1600 = 18880. In the band case, probabilities such as 0.8 below the start threshold
    // keep speech going, while 0.7 counts as silence.
    const Case cases[] = {
        {"speech between silences", repeat({{0.1f, 1}, {0.9f, 3}, {0.1f, 6}}), 40960, none, {{2496, 17984}}},
        {"the pad cannot pass the ends", repeat({{0.9f, 3}}), 12288, none, {{0, 12288}}},
        {"a short trailing silence stays inside", repeat({{0.9f, 2}, {0.1f, 2}}), 16384, none, {{0, 16384}}},
        {"a short last chunk", repeat({{0.9f, 3}}), 10000, none, {{0, 10000}}},
        {"three silent chunks do not end speech",
         repeat({{0.9f, 1}, {0.1f, 3}, {0.9f, 2}, {0.1f, 4}}),
         0,
         none,
         {{0, 26176}}},
        {"four do", repeat({{0.9f, 1}, {0.1f, 4}, {0.9f, 2}, {0.1f, 4}}), 0, none, {{0, 5696}, {18880, 30272}}},
        {"the band keeps speech going", repeat({{0.9f, 1}, {0.8f, 5}, {0.1f, 4}}), 0, none, {{0, 26176}}},
        {"exactly 0.7 is silence", repeat({{0.9f, 1}, {0.7f, 4}}), 0, none, {{0, 5696}}},
        {"silence only", repeat({{0.1f, 5}}), 0, none, {}},
        {"one chunk is below a minimum speech of 0.3 s",
         repeat({{0.1f, 1}, {0.9f, 1}, {0.1f, 4}}),
         0,
         [](VadSegmentationConfig& c) { c.minSpeechDuration = 0.3; },
         {}},
        {"close neighbours share the gap",
         repeat({{0.9f, 1}, {0.1f, 4}, {0.9f, 1}}),
         24576,
         [](VadSegmentationConfig& c) { c.speechPadding = 0.6; },
         {{0, 12288}, {12288, 24576}}},
        {"a gap of two pads takes full pads",
         repeat({{0.9f, 1}, {0.1f, 4}, {0.9f, 1}}),
         24576,
         [](VadSegmentationConfig& c) { c.speechPadding = 0.5; },
         {{0, 12096}, {12480, 24576}}},
        {"no candidate: cut where the limit is passed",
         repeat({{0.9f, 6}, {0.1f, 4}}),
         0,
         maxSpeech(1.0),
         {{0, 13888}, {14784, 30272}}},
        {"the one candidate resumes at the current chunk",
         repeat({{0.9f, 2}, {0.5f, 1}, {0.9f, 4}, {0.1f, 4}}),
         0,
         maxSpeech(1.0),
         {{0, 9792}, {14784, 30272}}},
        {"a quiet candidate wins over a longer one",
         repeat({{0.9f, 1}, {0.2f, 1}, {0.9f, 1}, {0.5f, 2}, {0.9f, 2}, {0.1f, 4}}),
         0,
         maxSpeech(1.5),
         {{0, 5696}, {6592, 30272}}},
        {"the longest candidate",
         repeat({{0.9f, 1}, {0.5f, 2}, {0.9f, 1}, {0.5f, 1}, {0.9f, 2}, {0.1f, 4}}),
         0,
         maxSpeech(1.5),
         {{0, 5696}, {10688, 34368}}},
        {"the last candidate",
         repeat({{0.9f, 1}, {0.5f, 2}, {0.9f, 1}, {0.5f, 1}, {0.9f, 2}, {0.1f, 4}}),
         0,
         [](VadSegmentationConfig& c) {
             c.maxSpeechDuration = 1.5;
             c.useMaxPossibleSilenceAtMaxSpeech = false;
         },
         {{0, 17984}, {22976, 30272}}},
        {"no limit", repeat({{0.9f, 100}}), 0, maxSpeech(inf), {{0, 409600}}},
        // Non-finite settings: a NaN silence is none, an infinite one never ends speech.
        {"NaN minimum silence",
         repeat({{0.9f, 2}, {0.1f, 1}, {0.9f, 1}}),
         0,
         [](VadSegmentationConfig& c) { c.minSilenceDuration = std::numeric_limits<double>::quiet_NaN(); },
         {{0, 9792}, {10688, 16384}}},
        {"infinite minimum silence",
         repeat({{0.9f, 1}, {0.1f, 20}}),
         0,
         [](VadSegmentationConfig& c) { c.minSilenceDuration = inf; },
         {{0, 86016}}},
        {"infinite pad",
         repeat({{0.1f, 2}, {0.9f, 1}, {0.1f, 6}}),
         0,
         [](VadSegmentationConfig& c) { c.speechPadding = inf; },
         {{0, 36864}}},
    };
    const VadManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VadSegmentationConfig config;
        c.configure(config);
        const auto total = c.total != 0 ? c.total : std::ssize(c.probabilities) * 4096;
        EXPECT_EQ(manager.segmentSpeech(resultsOf(c.probabilities), total, config), segmentsOf(c.expected));
    }
    // No results, or a total of zero samples, gives no segments even when the probability is
    // speech.
    EXPECT_TRUE(manager.segmentSpeech({}, 4096).empty());
    EXPECT_TRUE(manager.segmentSpeech(resultsOf({0.9f}), 0).empty());
}

// Setting negativeThreshold to 0.4 makes the speech threshold 0.55 whatever the manager's own
// threshold is. Speech starts at the 0.6 chunk (4096 − 1600 = 2496), the 0.45 chunk keeps it, and
// four 0.39 chunks end it at 3 × 4096 + 1600 = 13888.
TEST(SpeechSegmentationTest, ANegativeThresholdFixesBothThresholds)
{
    VadSegmentationConfig config;
    config.negativeThreshold = 0.4f;
    // T 0.55: 0.5 starts nothing, 0.6 starts; N 0.4: 0.45 keeps speech, 0.39 is silence.
    const auto results = resultsOf(repeat({{0.5f, 1}, {0.6f, 1}, {0.45f, 1}, {0.39f, 4}}));
    for (const float managerThreshold : {0.3f, 0.95f}) {
        SCOPED_TRACE(managerThreshold);
        const VadManager manager(VadConfig{managerThreshold});
        EXPECT_EQ(manager.speechThreshold(config), 0.55f);
        EXPECT_EQ(config.effectiveNegativeThreshold(manager.speechThreshold(config)), 0.4f);
        EXPECT_EQ(manager.segmentSpeech(results, 7 * 4096, config), segmentsOf({{2496, 13888}}));
    }
}

// Raw audio built by the synthetic model is cut 1000 samples short, so the last chunk is partial,
// and every other sample is sign-flipped. segmentSpeech on samples must equal processAudio
// followed by segmentSpeech with the sample count. segmentSpeechAudio must return exactly the
// samples from startTime × 16000 to endTime × 16000.
TEST(SpeechSegmentationTest, WholeAudioThroughTheStandIn)
{
    SyntheticVadModel standIn;
    VadManager manager({}, standIn.model());
    auto samples = SyntheticVadModel::chunks(repeat({{0.1f, 1}, {0.9f, 3}, {0.1f, 5}, {0.9f, 2}, {0.1f, 4}}));
    samples.resize(samples.size() - 1000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] *= (i % 2 == 0) ? 1.0f : -1.0f;

    const auto segments = manager.segmentSpeech(samples);
    EXPECT_EQ(segments, manager.segmentSpeech(manager.processAudio(samples), std::ssize(samples)));
    ASSERT_EQ(segments.size(), 2u);

    const auto pieces = manager.segmentSpeechAudio(samples);
    ASSERT_EQ(pieces.size(), segments.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const auto start = static_cast<std::size_t>(segments[k].startTime * 16000);
        const auto end = static_cast<std::size_t>(segments[k].endTime * 16000);
        EXPECT_EQ(pieces[k],
                  std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                     samples.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    EXPECT_TRUE(manager.segmentSpeechAudio(SyntheticVadModel::chunks({0.1f, 0.1f})).empty());
    EXPECT_TRUE(manager.segmentSpeechAudio({}).empty());
}

} // namespace
} // namespace murmurik::testing
