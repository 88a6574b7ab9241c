/*
 * Covers Speaker, its raw embedding history and its conversions. A speaker keeps a unit-length
 * print, a duration and a history of raw embeddings capped at 50. It recomputes the print as the
 * unit mean of that history when entries are added, merged or removed. The tests also pin down the
 * sendable copy with its numeric id, and JSON encoding and decoding, which must round-trip every
 * field exactly and reject any missing or mistyped key.
 */
#include "speech/diarization/speakers/Speaker.h"
#include "speech/diarization/speakers/SpeakerUtilities.h"

#include "diarization/speakers/SpeakerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace murmurik;
using namespace murmurik::testing;
namespace SU = murmurik::SpeakerUtilities;
using parlane::platform::Uuid;

namespace {

// A one-value embedding whose square is exactly the float 0.01 in single precision, when one exists.
std::vector<float> atEnergyFloor()
{
    // Starts from sqrt(0.01f) and moves one float at a time, at most 8 steps, toward a value whose
    // square is exactly 0.01f.
    float x = std::sqrt(0.01f);
    for (int step = 0; step < 8 && x * x != 0.01f; ++step)
        x = std::nextafter(x, x * x < 0.01f ? 1.0f : 0.0f);
    if (x * x == 0.01f)
        return {x};
    // Two values whose squares add up to it exactly.
    return {0.06f, std::sqrt(0.01f - 0.06f * 0.06f)};
}

RawEmbedding stored(std::vector<float> values, SpeakerTimePoint time = at(0))
{
    // Built field by field so the values stay as given; the RawEmbedding constructor would make
    // them unit length.
    RawEmbedding e;
    e.segmentId = Uuid::random();
    e.embedding = std::move(values);
    e.timestamp = time;
    return e;
}

} // namespace

TEST(Speaker, ConstructionFillsAbsentFields)
{
    const auto before = std::chrono::system_clock::now();
    std::vector<float> v(256, 0.0f);
    v[0] = 3.0f;
    v[1] = 4.0f;
    // With no id a fresh UUID in canonical text form is used, the name falls back to the id, and
    // the print (3, 4) becomes unit length, (0.6, 0.8).
    Speaker speaker(std::nullopt, std::nullopt, v, 2.5f);
    EXPECT_TRUE(Uuid::fromString(speaker.id()));
    EXPECT_EQ(speaker.id(), Uuid::fromString(speaker.id())->toString());
    EXPECT_EQ(speaker.name, speaker.id());
    EXPECT_FLOAT_EQ(speaker.currentEmbedding[0], 0.6f);
    EXPECT_FLOAT_EQ(speaker.currentEmbedding[1], 0.8f);
    EXPECT_EQ(speaker.duration, 2.5f);
    EXPECT_EQ(speaker.createdAt, speaker.updatedAt);
    EXPECT_GE(speaker.createdAt, before);
    EXPECT_EQ(speaker.updateCount, 1);
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    EXPECT_FALSE(speaker.isPermanent);

    // A given createdAt is kept, while a missing updatedAt is set to the current time.
    Speaker named("5", "Five", {}, 0, at(1), std::nullopt, true);
    EXPECT_EQ(named.createdAt, at(1));
    EXPECT_GE(named.updatedAt, before);
    EXPECT_TRUE(named.currentEmbedding.empty());
    EXPECT_TRUE(named.isPermanent);

    // Identity is the id alone.
    Speaker other("5", "Other", axis(1));
    // Equality and hashing use the id alone, so the name and print may differ.
    EXPECT_TRUE(named == other);
    EXPECT_EQ(std::hash<Speaker>{}(named), std::hash<Speaker>{}(other));
    EXPECT_FALSE(named == speaker);
}

TEST(Speaker, HistoryKeepsTheEnergyFloorAndTheCap)
{
    Speaker speaker("1", "one", axis(0));
    const auto floor = atEnergyFloor();
    // Entries whose sum of squares is exactly 0.01, or that contain NaN, are refused without
    // changing the print.
    ASSERT_EQ(SU::sumOfSquares(floor), 0.01f);
    speaker.addRawEmbedding(stored(floor));
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    speaker.addRawEmbedding(stored({std::numeric_limits<float>::quiet_NaN()}));
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    EXPECT_EQ(speaker.currentEmbedding, axis(0));

    // Stored as given, not made unit length again; the voice print is the unit mean.
    const std::vector<float> quiet{std::sqrt(0.0101f), 0.0f};
    // A sum of squares of 0.0101 lies just above the 0.01 floor, so the entry is kept, and the
    // print takes on its two-value length.
    speaker.addRawEmbedding(stored(quiet));
    ASSERT_EQ(speaker.rawEmbeddings.size(), 1u);
    EXPECT_EQ(speaker.rawEmbeddings[0].embedding, quiet);
    EXPECT_EQ(speaker.currentEmbedding, (std::vector<float>{1.0f, 0.0f}));

    Speaker full("2", "two", axis(0));
    std::vector<Uuid> ids;
    // 51 adds into the capped history drop the oldest entry, ids[0], and adding entries does not
    // change updateCount.
    for (int i = 0; i < 51; ++i) {
        full.addRawEmbedding(entry(i % 2, at(i)));
        ids.push_back(full.rawEmbeddings.back().segmentId);
    }
    ASSERT_EQ(full.rawEmbeddings.size(), 50u);
    EXPECT_EQ(full.rawEmbeddings.front().segmentId, ids[1]);
    EXPECT_EQ(full.rawEmbeddings.back().segmentId, ids[50]);
    EXPECT_EQ(full.updateCount, 1);
}

TEST(Speaker, MergeKeepsTheNewestFiftyNewestFirst)
{
    Speaker absorbing("1", "one", axis(0)), absorbed("2", "two", axis(1));
    for (int i = 0; i < 30; ++i) {
        absorbing.rawEmbeddings.push_back(entry(0, at(2 * i)));    // even seconds
        absorbed.rawEmbeddings.push_back(entry(1, at(2 * i + 1))); // odd seconds
    }
    absorbing.duration = 1.0f;
    absorbed.duration = 2.0f;
    absorbed.updateCount = 4;
    // Together the 60 entries exceed the cap, so the merge keeps the newest 50 ordered newest
    // first, seconds 59 down to 10; with no new name the name stays, durations add to 3.0, counts
    // to 1 + 4 = 5, and the absorbed speaker is unchanged.
    absorbing.mergeWith(absorbed);
    ASSERT_EQ(absorbing.rawEmbeddings.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i)
        EXPECT_EQ(absorbing.rawEmbeddings[i].timestamp, at(59 - int(i)));
    EXPECT_EQ(absorbing.name, "one");
    EXPECT_EQ(absorbing.duration, 3.0f);
    EXPECT_EQ(absorbing.updateCount, 5);
    EXPECT_EQ(absorbed.rawEmbeddings.size(), 30u);
    // The next add drops the first entry, which is now the newest merged one.
    const auto newest = absorbing.rawEmbeddings[0].segmentId;
    // The cap trims from the front, so the newest merged entry, at 59, is dropped and at(58) moves
    // up.
    absorbing.addRawEmbedding(entry(2, at(100)));
    EXPECT_NE(absorbing.rawEmbeddings[0].segmentId, newest);
    EXPECT_EQ(absorbing.rawEmbeddings[0].timestamp, at(58));

    Speaker small("3", "three", axis(0)), other("4", "four", axis(1));
    std::vector<Uuid> order;
    for (int i = 0; i < 10; ++i) {
        small.rawEmbeddings.push_back(entry(0, at(100 - i)));
        order.push_back(small.rawEmbeddings.back().segmentId);
    }
    for (int i = 0; i < 10; ++i) {
        other.rawEmbeddings.push_back(entry(1, at(200 + i)));
        order.push_back(other.rawEmbeddings.back().segmentId);
    }
    // 20 entries fit under the cap and keep their stored order, this speaker's and then the
    // other's, with no sorting; an empty name passed in replaces the old one.
    small.mergeWith(other, std::string());
    ASSERT_EQ(small.rawEmbeddings.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(small.rawEmbeddings[i].segmentId, order[i]);
    EXPECT_EQ(small.name, "");
    auto diagonal = axis(0);
    diagonal[1] = 1.0f;
    // The print is the unit mean over both histories, here the unit diagonal of axes 0 and 1.
    EXPECT_EQ(small.currentEmbedding, SU::unitLength(diagonal));
}

TEST(Speaker, MainEmbeddingUpdatesAndRecalculation)
{
    const std::vector<float> segment = planeVector(1.0);
    // Alpha 1 gives the unit mean of the history together with the new segment, and alpha 0 gives
    // the segment alone; scaling the segment by 5 shows that it is normalized before use.
    for (float alpha : {1.0f, 0.0f}) {
        Speaker speaker("1", "one", axis(0), 2.0f);
        speaker.addRawEmbedding(entry(0, at(0)));
        speaker.addRawEmbedding(entry(1, at(1)));
        const auto before = speaker.updatedAt;
        std::vector<float> loud = segment;
        for (float& v : loud)
            v *= 5.0f;
        speaker.updateMainEmbedding(1.5f, loud, Uuid::random(), alpha);
        std::vector<float> sum = axis(0);
        sum[1] = 1.0f;
        sum[0] += segment[0];
        sum[1] += segment[1];
        const auto expected = alpha == 1.0f ? SU::unitLength(sum) : SU::unitLength(segment);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(speaker.currentEmbedding[i], expected[i], 1e-6) << alpha;
        // Each accepted update adds one to the count, 1.5 s to the duration (2.0 + 1.5 = 3.5) and
        // the segment to the history.
        EXPECT_EQ(speaker.updateCount, 2);
        EXPECT_EQ(speaker.duration, 3.5f);
        EXPECT_EQ(speaker.rawEmbeddings.size(), 3u);
        EXPECT_GE(speaker.updatedAt, before);
    }
    Speaker quiet("2", "two", axis(0), 2.0f);
    // 256 values of 0.001 have a sum of squares of 0.000256, far below the 0.01 floor seen above,
    // and the update changes nothing.
    quiet.updateMainEmbedding(1.0f, std::vector<float>(256, 0.001f), Uuid::random(), 0.5f);
    EXPECT_EQ(quiet.updateCount, 1);
    EXPECT_EQ(quiet.duration, 2.0f);

    // Entries of another length than the first are left out of the mean.
    Speaker mixed("3", "three", axis(5));
    mixed.addRawEmbedding(entry(0, at(0), 256));
    mixed.addRawEmbedding(entry(1, at(1), 128));
    // Only entries whose length matches the first entry's, 256, form the mean, so the print is
    // axis(0) and the 128-value entry is left out.
    EXPECT_EQ(mixed.currentEmbedding, axis(0));
    EXPECT_EQ(mixed.rawEmbeddings.size(), 2u);

    const auto updated = mixed.updatedAt;
    // An unknown id returns nothing and leaves updatedAt as it was.
    EXPECT_FALSE(mixed.removeRawEmbedding(Uuid::random()));
    EXPECT_EQ(mixed.updatedAt, updated);
    EXPECT_EQ(mixed.rawEmbeddings.size(), 2u);
    const auto first = mixed.rawEmbeddings[0].segmentId;
    auto removed = mixed.removeRawEmbedding(first);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->segmentId, first);
    // With the 256-value entry gone, the 128-value one comes first, so the print becomes its axis.
    EXPECT_EQ(mixed.currentEmbedding, axis(1, 128));
}

TEST(Speaker, SendableCopiesWithANumericId)
{
    struct Case {
        const char* id;
        std::optional<std::int64_t> numeric;
    };
    // A numeric id is an optional single sign followed by digits that fit in int64; overflow,
    // empty text, a lone or doubled sign, trailing characters and leading spaces all yield
    // nullopt.
    const Case cases[] = {{"12", 12},
                          {"+12", 12},
                          {"-7", -7},
                          {"9223372036854775807", INT64_MAX},
                          {"-9223372036854775808", INT64_MIN},
                          {"99999999999999999999", std::nullopt},
                          {"Alice", std::nullopt},
                          {"", std::nullopt},
                          {"+", std::nullopt},
                          {"+-5", std::nullopt},
                          {"12a", std::nullopt},
                          {" 12", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(numericSpeakerId(c.id), c.numeric) << c.id;
        Speaker speaker(std::string(c.id), "n", axis(0), 1.5f, at(1), at(2));
        const auto sendable = speaker.toSendable();
        if (c.numeric)
            EXPECT_EQ(sendable.id, *c.numeric) << c.id;
        else
            EXPECT_GE(sendable.id, 0) << c.id;
        EXPECT_EQ(sendable.name, "n");
        EXPECT_EQ(sendable.duration, 1.5f);
        EXPECT_EQ(sendable.mainEmbedding, axis(0));
        EXPECT_EQ(sendable.createdAt, at(1));
        EXPECT_EQ(sendable.updatedAt, at(2));
    }
    // Negatives map to their magnitude, and INT64_MIN, whose magnitude does not fit, maps to 0.
    EXPECT_EQ(nonNegativeHash(INT64_MIN), 0);
    EXPECT_EQ(nonNegativeHash(-5), 5);
    EXPECT_EQ(nonNegativeHash(INT64_MAX), INT64_MAX);

    SendableSpeaker three(3, "", 0, {}, at(0), at(0));
    // An empty name falls back to "Speaker #" followed by the id.
    EXPECT_EQ(three.label(), "Speaker #3");
    EXPECT_EQ(SendableSpeaker(3, "Ana", 0, {}, at(0), at(0)).label(), "Ana");
    // Equality compares id and name only, ignoring duration, print and times, and hashing agrees,
    // so the set lookup succeeds.
    EXPECT_EQ(three, SendableSpeaker(3, "", 9.0f, axis(0), at(5), at(6)));
    EXPECT_FALSE(three == SendableSpeaker(3, "x", 0, {}, at(0), at(0)));
    EXPECT_FALSE(three == SendableSpeaker(4, "", 0, {}, at(0), at(0)));
    std::unordered_set<SendableSpeaker> set{three};
    EXPECT_TRUE(set.contains(SendableSpeaker(3, "", 1.0f, {}, at(0), at(0))));
}

TEST(Speaker, JsonRoundTripsEveryFieldExactly)
{
    Speaker speaker("A-1", "Ana \"quoted\" ü", {}, 12.345678f, at(10) + std::chrono::nanoseconds(123456789),
                    at(20) + std::chrono::nanoseconds(1), true);
    // A non-unit print holding tiny and huge values checks that the floats are written exactly.
    speaker.currentEmbedding = {0.1f, -3.0e-38f, 1.0e30f, 1.0f / 3.0f}; // not unit length
    // 2^53 + 1 has no exact double, so this checks that the count is kept as an integer.
    speaker.updateCount = 9007199254740993;
    // Sixty entries pushed directly bypass the cap, and all must survive the round trip.
    for (int i = 0; i < 60; ++i)
        speaker.rawEmbeddings.push_back(stored({float(i) / 7.0f, -1.0f / float(i + 1)}, at(i)));

    const auto text = speaker.toJson().dump();
    const auto decoded = Speaker::fromJson(nlohmann::ordered_json::parse(text));
    EXPECT_EQ(decoded->id(), speaker.id());
    EXPECT_EQ(decoded->name, speaker.name);
    EXPECT_EQ(decoded->currentEmbedding, speaker.currentEmbedding);
    EXPECT_EQ(decoded->duration, speaker.duration);
    EXPECT_EQ(decoded->createdAt, speaker.createdAt);
    EXPECT_EQ(decoded->updatedAt, speaker.updatedAt);
    EXPECT_EQ(decoded->updateCount, speaker.updateCount);
    EXPECT_EQ(decoded->isPermanent, true);
    ASSERT_EQ(decoded->rawEmbeddings.size(), 60u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(decoded->rawEmbeddings[i].segmentId, speaker.rawEmbeddings[i].segmentId);
        EXPECT_EQ(decoded->rawEmbeddings[i].embedding, speaker.rawEmbeddings[i].embedding);
        EXPECT_EQ(decoded->rawEmbeddings[i].timestamp, speaker.rawEmbeddings[i].timestamp);
    }

    const auto parsed = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : parsed.items())
        keys.push_back(item.key());
    // Keys are written in this fixed order.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt",
                                        "updateCount", "rawEmbeddings", "isPermanent"}));
    keys.clear();
    const auto entryJson = speaker.rawEmbeddings[0].toJson();
    for (const auto& item : entryJson.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"segmentId", "embedding", "timestamp"}));
    // Times are written in UTC with nanosecond precision.
    EXPECT_EQ(speaker.toJson()["createdAt"], "2024-12-18T00:00:10.123456789Z");
}

TEST(Speaker, JsonDecodingRequiresEveryKeyWithItsType)
{
    Speaker speaker("1", "one", axis(0, 4));
    speaker.rawEmbeddings.push_back(stored({2.0f, 0.0f}));
    const auto good = speaker.toJson();
    EXPECT_NO_THROW(Speaker::fromJson(good));

    const char* keys[] = {"id",        "name",        "currentEmbedding", "duration",   "createdAt",
                          "updatedAt", "updateCount", "rawEmbeddings",    "isPermanent"};
    // Removing any one of the nine keys makes decoding throw.
    for (const char* key : keys) {
        auto missing = good;
        missing.erase(key);
        EXPECT_THROW(Speaker::fromJson(missing), SpeakerDecodingError) << key;
    }
    struct Bad {
        const char* key;
        nlohmann::ordered_json value;
    };
    // Each value has the wrong type for its key: a string or a fraction for the integer count, a
    // number for the flag, text for the duration, a non-number in the print, an unparseable time,
    // a null name, a non-object entry, and 1e300, which is beyond float range.
    const Bad bad[] = {{"updateCount", "3"}, {"updateCount", 1.5},           {"isPermanent", 1},
                       {"duration", "1"},    {"currentEmbedding", {1, "x"}}, {"createdAt", "yesterday"},
                       {"name", nullptr},    {"rawEmbeddings", {1}},         {"duration", 1e300}};
    for (const auto& b : bad) {
        auto wrong = good;
        wrong[b.key] = b.value;
        EXPECT_THROW(Speaker::fromJson(wrong), SpeakerDecodingError) << b.key << " " << b.value.dump();
    }
    auto entryJson = good["rawEmbeddings"][0];
    entryJson.erase("timestamp");
    EXPECT_THROW(RawEmbedding::fromJson(entryJson), SpeakerDecodingError);
    entryJson = good["rawEmbeddings"][0];
    entryJson["segmentId"] = "not-a-uuid";
    EXPECT_THROW(RawEmbedding::fromJson(entryJson), SpeakerDecodingError);

    // The constructor stores the unit form, decoding what it reads.
    const RawEmbedding made(Uuid::random(), std::vector<float>{3.0f, 4.0f}, at(0));
    EXPECT_EQ(made.embedding, (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(RawEmbedding::fromJson(good["rawEmbeddings"][0]).embedding, (std::vector<float>{2.0f, 0.0f}));
}
