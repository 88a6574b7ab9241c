/*
 * Tests the speaker arithmetic and bookkeeping helpers in SpeakerUtilities, and the Speaker type
 * they feed. The checks cover cosine distance, unit length, averaging and blending against a
 * reference table, and the logging and fallback values on bad embeddings. They also cover the
 * assignment and speaker-creation rules, the closest-speaker search, and the capped raw-embedding
 * history under add, remove, segment update and merge. AppLogCapture collects log records, so a
 * test can assert the exact message, level and category each failure writes.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/diarization/speakers/Speaker.h"
#include "speech/diarization/speakers/SpeakerUtilities.h"

#include "diarization/DiarizationFixtures.h"
#include "diarization/speakers/SpeakerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murmurik;
using namespace murmurik::testing;
namespace SU = murmurik::SpeakerUtilities;
using parlane::platform::Uuid;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();

// Compares a float result with a double reference element by element. ASSERT_* inside a void
// helper returns only from the helper, so a size mismatch skips the loop but lets the calling test
// go on to its next check.
void expectNear(const std::vector<float>& actual, const std::vector<double>& expected, double tolerance,
                const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " at " << i;
}

} // namespace

// Each of the 20 cases supplies vectors a and b plus the expected distance, unit_a, average,
// update and update_main. The check on a against itself only requires a distance of at most 1e-6,
// not an exact zero.
TEST(SpeakerUtilities, ArithmeticAgreesWithNumPyReference)
{
    const auto cases = readReferenceCases("speaker_reference.txt");
    ASSERT_EQ(cases.size(), 20u);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const auto a = asFloats(cases[c].at("a"));
        const auto b = asFloats(cases[c].at("b"));
        EXPECT_NEAR(SU::cosineDistance(a, b), cases[c].at("distance")[0], 1e-6);
        EXPECT_LE(SU::cosineDistance(a, a), 1e-6f);
        expectNear(SU::unitLength(a), cases[c].at("unit_a"), 1e-6, "unit");
        expectNear(*SU::averageEmbeddings({a, b}), cases[c].at("average"), 1e-6, "average");
        expectNear(*SU::updateEmbedding(a, b, 0.9f), cases[c].at("update"), 1e-6, "update");

        // Speaker starts from a, gets one raw embedding a at time 0, then updateMainEmbedding with
        // b and factor 0.9; its currentEmbedding must match the update_main column.
        Speaker speaker("1", "one", a);
        speaker.addRawEmbedding(RawEmbedding(Uuid::random(), a, at(0)));
        speaker.updateMainEmbedding(1.0f, b, Uuid::random(), 0.9f);
        expectNear(speaker.currentEmbedding, cases[c].at("update_main"), 1e-6, "updateMainEmbedding");
    }
    // Opposite unit vectors give exactly 2, the top of the cosine-distance range: 1 − (−1).
    const auto x = axis(3);
    auto opposite = x;
    opposite[3] = -1.0f;
    EXPECT_EQ(SU::cosineDistance(x, opposite), 2.0f);
}

// Length mismatch, empty input, zero magnitude and NaN each give +∞ and one log line. Exactly four
// lines are expected, so the NaN input is reported as zero magnitude. The ±1 pair returns 2
// without logging, and the ∞ input returns NaN without logging.
TEST(SpeakerUtilities, BadInputGivesInfinityOrFalseWithItsLogLine)
{
    AppLogCapture capture;
    EXPECT_EQ(SU::cosineDistance(std::vector<float>(3, 1.0f), std::vector<float>(4, 1.0f)), inf);
    EXPECT_EQ(SU::cosineDistance({}, {}), inf);
    EXPECT_EQ(SU::cosineDistance(std::vector<float>(4, 0.0f), std::vector<float>(4, 1.0f)), inf);
    const std::vector<float> withNan{qnan, 1.0f}, ones{1.0f, 1.0f}, minusOnes{-1.0f, -1.0f};
    EXPECT_EQ(SU::cosineDistance(withNan, ones), inf);
    EXPECT_EQ(SU::cosineDistance(ones, minusOnes), 2.0f);
    // ∞·0 makes the dot product NaN: the distance passes it on.
    const std::vector<float> infinite{inf, 1.0f}, up{0.0f, 1.0f};
    EXPECT_TRUE(std::isnan(SU::cosineDistance(infinite, up)));
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Invalid embeddings: a.count=3, b.count=4",
                                        "Invalid embeddings: a.count=0, b.count=0", "Zero magnitude embedding detected",
                                        "Zero magnitude embedding detected"}));
    const auto records = capture.records();
    // The length errors log at error level under category SpeakerUtilities; the zero-magnitude
    // line at index 2 is a warning.
    EXPECT_EQ(records[0].level, AppLogger::Level::error);
    EXPECT_EQ(records[0].category, "SpeakerUtilities");
    EXPECT_EQ(records[2].level, AppLogger::Level::warning);

    // Every case must fail validation with exactly one log record whose message starts with the
    // given text; rfind(line, 0) == 0 is a prefix test. The NaN vector is reported as low
    // magnitude, while {1, ∞} passes the magnitude test and is caught by the NaN-or-Inf check.
    struct Case {
        std::vector<float> embedding;
        const char* line;
    };
    const Case cases[] = {
        {{0.1f, 0.0f}, "Low magnitude embedding: 0.1"}, // exactly the minimum: not above it
        {{}, "Empty embedding"},
        {{1.0f, inf}, "Embedding contains NaN or Inf"},
        {{1.0f, 1.0f, inf, -inf}, "Embedding contains NaN or Inf"},
        {{qnan, 1.0f}, "Low magnitude embedding: nan"},
    };
    for (const auto& c : cases) {
        capture.clear();
        EXPECT_FALSE(SU::validateEmbedding(c.embedding, 0.1f));
        ASSERT_EQ(capture.records().size(), 1u);
        EXPECT_EQ(capture.records()[0].message.rfind(c.line, 0), 0u) << capture.records()[0].message;
    }
    // Magnitude of (0.3, 0.4) is 0.5, above the 0.1 minimum, so validation passes.
    EXPECT_TRUE(SU::validateEmbedding(std::vector<float>{0.3f, 0.4f}, 0.1f));

    // An all-zero speaker keeps an all-zero voice print.
    Speaker zero("z", "z", std::vector<float>(8, 0.0f));
    for (float v : zero.currentEmbedding)
        EXPECT_EQ(v, 0.0f);
}

// The decisions are checked with the macOS configuration. Distances below 0.2 always assign, but
// update only at the longer duration. At 5 s, 0.4 assigns and updates, 0.5 assigns without
// updating, and 0.65 and 0.7 are too far. A NaN distance fails every comparison and falls through
// to "Duration too short".
TEST(SpeakerUtilities, AssignmentRuleFollowsItsThresholds)
{
    struct Case {
        float distance, duration;
        bool assign, update;
        const char* reason;
    };
    const Case cases[] = {
        {0.19f, 0.5f, true, false, "Very high confidence match"},
        {0.19f, 4.0f, true, true, "Very high confidence match"},
        {0.5f, 5.0f, true, false, "Sufficient confidence and duration"},
        {0.4f, 5.0f, true, true, "Sufficient confidence and duration"},
        {0.5f, 0.5f, false, false, "Duration too short"},
        {0.7f, 5.0f, false, false, "Distance too far"},
        {0.65f, 5.0f, false, false, "Distance too far"},
        {qnan, 5.0f, false, false, "Duration too short"},
    };
    for (const auto& c : cases) {
        const auto decision = SU::shouldAssignSpeaker(c.distance, c.duration, SU::AssignmentConfig::macOS);
        SCOPED_TRACE(std::to_string(c.distance) + " " + std::to_string(c.duration));
        EXPECT_EQ(decision.shouldAssign, c.assign);
        EXPECT_EQ(decision.shouldUpdate, c.update);
        EXPECT_EQ(decision.reason, c.reason);
        // Confidence is 1 − distance, so a NaN distance yields a NaN confidence.
        if (std::isnan(c.distance))
            EXPECT_TRUE(std::isnan(decision.confidence));
        else
            EXPECT_EQ(decision.confidence, 1.0f - c.distance);
    }
    // current() must return the macOS instance itself (address equality), not a copy.
    EXPECT_EQ(&SU::AssignmentConfig::current(), &SU::AssignmentConfig::macOS);
    EXPECT_EQ(SU::AssignmentConfig::iOS.maxDistanceForAssignment, 0.55f);
    // Only 0.2 bounds the close match, whatever the configuration says.
    EXPECT_FALSE(SU::shouldAssignSpeaker(0.2f, 0.5f, SU::AssignmentConfig::macOS).shouldAssign);
}

// A duration of 2.5 under the 4.0 minimum fails first. createSpeaker turns that failure into
// nullptr plus an error line prefixed "Failed to create speaker: ". A NaN duration also fails the
// duration check, and an all-zero embedding passes the duration but fails the quality checks.
TEST(SpeakerUtilities, SpeakerCreationChecksDurationThenEmbedding)
{
    AppLogCapture capture;
    auto result = SU::validateSpeakerCreation("7", std::nullopt, 2.5f, axis(0), SU::AssignmentConfig::macOS);
    ASSERT_TRUE(std::holds_alternative<SU::SpeakerCreationFailure>(result));
    EXPECT_EQ(std::get<SU::SpeakerCreationFailure>(result).reason, "Duration 2.5 < minimum 4.0");
    EXPECT_EQ(SU::createSpeaker("7", std::nullopt, 2.5f, axis(0), SU::AssignmentConfig::macOS), nullptr);
    EXPECT_EQ(capture.messages().back(), "Failed to create speaker: Duration 2.5 < minimum 4.0");
    EXPECT_EQ(capture.records().back().level, AppLogger::Level::error);

    // Without a configuration argument the minimum is still reported as 4.0.
    result = SU::validateSpeakerCreation("7", std::nullopt, qnan, axis(0));
    EXPECT_EQ(std::get<SU::SpeakerCreationFailure>(result).reason, "Duration nan < minimum 4.0");
    result = SU::validateSpeakerCreation("7", std::nullopt, 5.0f, std::vector<float>(4, 0.0f));
    EXPECT_EQ(std::get<SU::SpeakerCreationFailure>(result).reason, "Invalid embedding: failed quality checks");

    // A duration of exactly 4.0 passes. The embedding (3 at index 2) is stored normalised as
    // axis(2), and a missing name becomes "Speaker " plus the id.
    std::vector<float> loud(256, 0.0f);
    loud[2] = 3.0f;
    result = SU::validateSpeakerCreation("7", std::nullopt, 4.0f, loud);
    const auto& params = std::get<SU::SpeakerCreationParams>(result);
    EXPECT_EQ(params.name, "Speaker 7");
    EXPECT_EQ(params.embedding, axis(2));
    EXPECT_EQ(params.createdAt, params.updatedAt);

    // A created speaker starts with updateCount 1, no raw embeddings and isPermanent false.
    auto speaker = SU::createSpeaker("8", "Ana", 4.0f, loud);
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->id(), "8");
    EXPECT_EQ(speaker->name, "Ana");
    EXPECT_EQ(speaker->currentEmbedding, axis(2));
    EXPECT_EQ(speaker->duration, 4.0f);
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_TRUE(speaker->rawEmbeddings.empty());
    EXPECT_FALSE(speaker->isPermanent);
}

// An empty list gives no speaker and distance +∞. The all-zero speaker scores +∞ and never wins.
// "tie" has the same distance as "first" but loses, because only a strictly smaller distance
// replaces the best. Here that distance is 1 − cos 0.3 ≈ 0.0447.
TEST(SpeakerUtilities, ClosestSpeakerTakesTheFirstStrictlySmallestDistance)
{
    EXPECT_EQ(SU::findClosestSpeaker(axis(0), {}).speaker, nullptr);
    EXPECT_EQ(SU::findClosestSpeaker(axis(0), {}).distance, inf);

    auto far = std::make_shared<Speaker>("far", "far", axis(1));
    auto first = std::make_shared<Speaker>("first", "first", planeVector(0.3));
    auto tie = std::make_shared<Speaker>("tie", "tie", planeVector(0.3));
    auto broken = std::make_shared<Speaker>("broken", "broken", std::vector<float>(256, 0.0f));
    const auto closest = SU::findClosestSpeaker(axis(0), {broken, far, first, tie});
    EXPECT_EQ(closest.speaker, first);
    EXPECT_NEAR(closest.distance, 1.0 - std::cos(0.3), 1e-6);
    EXPECT_EQ(SU::findClosestSpeaker(axis(0), {broken}).speaker, nullptr);
}

// With a cap of 3, adding a fourth entry drops the oldest (time 1), so history[1] moves to the
// front. The input vector is left untouched because the result is a new vector. Recalculation is
// requested only when the history already had entries.
TEST(SpeakerUtilities, HistoryFunctionsReturnNewValues)
{
    AppLogCapture capture;
    std::vector<RawEmbedding> history{entry(0, at(1)), entry(1, at(2)), entry(2, at(3))};
    auto added = SU::addRawEmbedding(history, Uuid::random(), planeVector(0.5), at(4), 3);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->updated.size(), 3u);
    EXPECT_EQ(added->updated[0].segmentId, history[1].segmentId);
    EXPECT_TRUE(added->shouldRecalculate);
    EXPECT_EQ(history.size(), 3u);

    added = SU::addRawEmbedding({}, Uuid::random(), axis(0), at(4), 5);
    EXPECT_FALSE(added->shouldRecalculate);
    // A maximum below 1 counts as 1.
    for (int cap : {0, -3}) {
        added = SU::addRawEmbedding({}, Uuid::random(), axis(0), at(4), cap);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->updated.size(), 1u);
        added = SU::addRawEmbedding(history, Uuid::random(), axis(0), at(4), cap);
        EXPECT_EQ(added->updated.size(), 3u);
    }
    // A stored raw embedding is normalised: the −4 at index 5 becomes its unit-length form.
    std::vector<float> loud(256, 0.0f);
    loud[5] = -4.0f;
    added = SU::addRawEmbedding({}, Uuid::random(), loud, at(4), 5);
    EXPECT_EQ(added->updated[0].embedding, SU::unitLength(loud));

    // A zero embedding is rejected with a warning that names the segment id in upper-case string
    // form.
    const auto segment = Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();
    capture.clear();
    EXPECT_FALSE(SU::addRawEmbedding(history, segment, std::vector<float>(256, 0.0f), at(4), 5));
    EXPECT_EQ(capture.messages().back(), "Invalid embedding for segment E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(capture.records().back().level, AppLogger::Level::warning);

    // Removing a present id returns the entry and asks for recalculation. An unknown id changes
    // nothing and asks for nothing. Removing the only entry leaves an empty history and no
    // recalculation.
    auto removed = SU::removeRawEmbedding(history, history[1].segmentId);
    EXPECT_EQ(removed.updated.size(), 2u);
    EXPECT_EQ(removed.removed->segmentId, history[1].segmentId);
    EXPECT_TRUE(removed.shouldRecalculate);
    removed = SU::removeRawEmbedding(removed.updated, Uuid::random());
    EXPECT_EQ(removed.updated.size(), 2u);
    EXPECT_FALSE(removed.removed);
    EXPECT_FALSE(removed.shouldRecalculate);
    removed = SU::removeRawEmbedding({history[0]}, history[0].segmentId);
    EXPECT_TRUE(removed.updated.empty());
    EXPECT_FALSE(removed.shouldRecalculate);
}

// The first call's segment is too short (0.5) and is dropped silently. The second is long enough
// (2.0) but has a zero embedding and logs one low-magnitude line. A valid 2.0 segment appends to
// the history, adds to the duration (3 + 2 = 5) and blends the main embedding as updateEmbedding
// does with factor 0.9.
TEST(SpeakerUtilities, SegmentUpdateAndMerge)
{
    AppLogCapture capture;
    const std::vector<RawEmbedding> history{entry(0, at(1)), entry(0, at(2))};
    EXPECT_FALSE(SU::updateSpeakerWithSegment(axis(0), history, 3.0f, 0.5f, axis(1), Uuid::random(), 0.9f, 1.0f));
    EXPECT_TRUE(capture.records().empty());
    EXPECT_FALSE(SU::updateSpeakerWithSegment(axis(0), history, 3.0f, 2.0f, std::vector<float>(256, 0.0f),
                                              Uuid::random(), 0.9f, 1.0f));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Low magnitude embedding: 0.0"}));

    auto update = SU::updateSpeakerWithSegment(axis(0), history, 3.0f, 2.0f, axis(1), Uuid::random(), 0.9f, 1.0f);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->updatedRawEmbeddings.size(), 3u);
    EXPECT_TRUE(update->shouldRecalculate);
    EXPECT_EQ(update->updatedDuration, 5.0f);
    EXPECT_EQ(*update->updatedMainEmbedding, *SU::updateEmbedding(axis(0), axis(1), 0.9f));
    // A main embedding of another length cannot blend: the print is absent, the history still grows.
    update = SU::updateSpeakerWithSegment(axis(0, 8), history, 3.0f, 2.0f, axis(1), Uuid::random(), 0.9f, 1.0f);
    EXPECT_FALSE(update->updatedMainEmbedding);
    EXPECT_EQ(update->updatedRawEmbeddings.size(), 3u);

    std::vector<RawEmbedding> a, b;
    for (int i = 0; i < 3; ++i) {
        a.push_back(entry(0, at(10 + i)));
        b.push_back(entry(1, at(i)));
    }
    // With a cap of 6 all six entries fit, and the first history's entries come before the
    // second's. Durations add (1 + 2 = 3). The new main embedding is the unit form of axis 0 plus
    // axis 1.
    auto merged = SU::mergeSpeakers(a, 1.0f, b, 2.0f, 6);
    ASSERT_EQ(merged.mergedRaw.size(), 6u);
    EXPECT_EQ(merged.mergedRaw[0].segmentId, a[0].segmentId);
    EXPECT_EQ(merged.mergedRaw[3].segmentId, b[0].segmentId);
    EXPECT_EQ(merged.mergedDuration, 3.0f);
    auto diagonal = axis(0);
    diagonal[1] = 1.0f;
    EXPECT_EQ(*merged.newMainEmbedding, SU::unitLength(diagonal));

    // A cap of 4 forces trimming, and the kept entries are ordered newest first. a's entries
    // (times 10–12) lead with a[2], and b[2] (time 2) is the only one of b that survives.
    merged = SU::mergeSpeakers(b, 1.0f, a, 2.0f, 4);
    ASSERT_EQ(merged.mergedRaw.size(), 4u);
    EXPECT_EQ(merged.mergedRaw[0].segmentId, a[2].segmentId); // newest first
    EXPECT_EQ(merged.mergedRaw[3].segmentId, b[2].segmentId);

    // A negative cap keeps no entries and yields no main embedding, yet the durations are still
    // summed.
    merged = SU::mergeSpeakers(a, 1.0f, b, 2.0f, -1);
    EXPECT_TRUE(merged.mergedRaw.empty());
    EXPECT_FALSE(merged.newMainEmbedding);
    EXPECT_EQ(merged.mergedDuration, 3.0f);
}
