/*
 * Exercises SpeakerManager, which keeps shared Speaker objects keyed by string id and gives each
 * incoming embedding to the nearest speaker or to a newly numbered one. The tests cover assignment
 * under its two distance bounds, loading known speakers in each initialization mode, upserts,
 * permanence, pair finding and merging, removals, segment reassignment, statistics and concurrent
 * use. Many checks read the log through AppLogCapture, so the exact message text is part of what
 * is tested. Embeddings are built from unit axes and plane vectors, so each distance follows
 * directly from an angle.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/diarization/speakers/SpeakerManager.h"
#include "speech/diarization/speakers/SpeakerUtilities.h"

#include "diarization/DiarizationFixtures.h"
#include "diarization/speakers/SpeakerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using namespace murmurik;
using namespace murmurik::testing;
using parlane::platform::Uuid;
using Mode = SpeakerInitializationMode;

namespace {

// True when any captured message equals the line exactly.
bool logged(const AppLogCapture& capture, const std::string& line)
{
    const auto all = capture.messages();
    return std::find(all.begin(), all.end(), line) != all.end();
}

// A unit vector whose cosine distance to axis 0 is the given value.
std::vector<float> atDistance(double distance)
{
    // Cosine distance is 1 - cos θ, so the angle is acos(1 - distance); a distance of 0.5 gives
    // 60°.
    return planeVector(std::acos(1.0 - distance));
}

std::shared_ptr<Speaker> known(const std::string& id, std::size_t axisIndex, std::size_t length = 256)
{
    // A known speaker named "Known <id>" whose print lies along one axis; a length other than 256
    // makes its embedding invalid for the manager.
    return std::make_shared<Speaker>(id, "Known " + id, axis(axisIndex, length));
}

} // namespace

TEST(SpeakerManager, EmptyManagerCreatesOrRefuses)
{
    AppLogCapture capture;
    SpeakerManager manager(0.65f, 0.45f, 1.0f, 2.0f);
    // A 0.5 s segment is refused as too short to start a speaker, while 1.0 s is accepted further
    // down.
    EXPECT_EQ(manager.assignSpeaker(axis(0), 0.5f), nullptr);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Audio segment too short (0.5s) to create new speaker"}));
    EXPECT_EQ(capture.records()[0].level, AppLogger::Level::debug);
    EXPECT_EQ(capture.records()[0].category, "SpeakerManager");

    capture.clear();
    // A 255-value embedding fails the size check even with a long duration, and nothing is added.
    EXPECT_EQ(manager.assignSpeaker(axis(0, 255), 5.0f), nullptr);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Invalid embedding size: 255"}));
    EXPECT_EQ(manager.speakerCount(), 0);

    capture.clear();
    // A non-unit input; the stored print is its unit form, axis(0).
    std::vector<float> loud = axis(0);
    loud[0] = 7.0f;
    // Numbering starts at 1 and the name is "Speaker 1", so the passed name string is not used;
    // with no speakers yet, the closest distance is logged as inf.
    auto speaker = manager.assignSpeaker(loud, 1.0f, 0.3f, std::nullopt, std::string("ignored"));
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->id(), "1");
    EXPECT_EQ(speaker->name, "Speaker 1");
    EXPECT_EQ(speaker->currentEmbedding, axis(0));
    EXPECT_EQ(speaker->duration, 1.0f);
    EXPECT_EQ(speaker->rawEmbeddings.size(), 1u);
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_FALSE(speaker->isPermanent);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Created new speaker 1 (distance to closest: inf)"}));
    EXPECT_EQ(manager.getSpeaker("1"), speaker);
    EXPECT_EQ(manager.nextSpeakerId(), 2);
    EXPECT_EQ(manager.highestSpeakerId(), 1);
}

TEST(SpeakerManager, JoiningRefinesOnlyBelowTheEmbeddingThreshold)
{
    // Distances below 0.84 join a speaker, and only those below 0.56 also refine its print.
    SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
    // The first assignment creates the speaker with 2.0 s.
    auto speaker = manager.assignSpeaker(axis(0), 2.0f);
    const auto print = speaker->currentEmbedding;

    // 0.6: joins, adds its time, keeps print, history and count.
    EXPECT_EQ(manager.assignSpeaker(atDistance(0.6), 1.5f), speaker);
    EXPECT_EQ(speaker->duration, 3.5f);
    EXPECT_EQ(speaker->currentEmbedding, print);
    EXPECT_EQ(speaker->rawEmbeddings.size(), 1u);
    EXPECT_EQ(speaker->updateCount, 1);

    // 0.5: joins and refines with alpha 0.9.
    EXPECT_EQ(manager.assignSpeaker(atDistance(0.5), 1.0f), speaker);
    EXPECT_EQ(speaker->rawEmbeddings.size(), 2u);
    EXPECT_EQ(speaker->updateCount, 2);
    EXPECT_EQ(speaker->duration, 4.5f);
    const auto reference = readReferenceCases("speaker_manager_reference.txt").at(0).at("refined");
    EXPECT_NEAR(speaker->currentEmbedding[0], reference[0], 1e-6);
    EXPECT_NEAR(speaker->currentEmbedding[1], reference[1], 1e-6);
    EXPECT_EQ(manager.speakerCount(), 1);

    // Exactly at the speaker threshold: no join (strict), while the finds still report it (≤).
    SpeakerManager strict(1.0f, 0.5f, 1.0f, 2.0f);
    // With a join bound of 1.0, axis(1) lies at exactly 1.0 from axis(0), so it starts speaker 2.
    auto first = strict.assignSpeaker(axis(0), 2.0f);
    auto second = strict.assignSpeaker(axis(1), 2.0f);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->id(), "2");
    // axis(2) is equally far (1.0) from both; findSpeaker returns speaker 1 and
    // findMatchingSpeakers lists 1 then 2.
    const auto found = strict.findSpeaker(axis(2));
    EXPECT_EQ(found.id, "1");
    EXPECT_EQ(found.distance, 1.0f);
    EXPECT_EQ(strict.findMatchingSpeakers(axis(2)),
              (std::vector<SpeakerManager::SpeakerDistance>{{"1", 1.0f}, {"2", 1.0f}}));
    const auto sixty = atDistance(0.5); // 30° from axis 1, 60° from axis 0
    // Results are sorted by rising distance, about 0.134 to speaker 2 before 0.5 to speaker 1; a
    // bound of 0.2 keeps only speaker 2.
    EXPECT_EQ(strict.findMatchingSpeakers(sixty, 0.9f),
              (std::vector<SpeakerManager::SpeakerDistance>{{"2", SpeakerUtilities::cosineDistance(sixty, axis(1))},
                                                            {"1", SpeakerUtilities::cosineDistance(sixty, axis(0))}}));
    EXPECT_EQ(strict.findMatchingSpeakers(sixty, 0.2f).size(), 1u);
    // With a bound of 0.5 no speaker qualifies, so the id is empty and the distance infinite.
    EXPECT_FALSE(strict.findSpeaker(axis(2), 0.5f).id);
    EXPECT_EQ(strict.findSpeaker(axis(2), 0.5f).distance, std::numeric_limits<float>::infinity());

    // Two speakers at the same distance: the first inserted wins.
    SpeakerManager tie(0.9f, 0.1f, 1.0f, 2.0f);
    // Known speakers on axes 1 and 2; the diagonal is equally close to both.
    tie.initializeKnownSpeakers({known("b", 1), known("a", 2)});
    auto diagonal = axis(1);
    diagonal[2] = 1.0f;
    // assignSpeaker accepts the non-unit diagonal, and the tie goes to "b", inserted first, even
    // though "a" sorts lower.
    EXPECT_EQ(tie.assignSpeaker(diagonal, 1.0f)->id(), "b");
    EXPECT_EQ(tie.findSpeaker(SpeakerUtilities::unitLength(diagonal)).id, "b");
}

TEST(SpeakerManager, LoadingKnownSpeakers)
{
    AppLogCapture capture;
    SpeakerManager manager(0.65f, 0.45f, 1.0f, 2.0f);
    // The 128-value speaker is skipped, and the next id is one above the highest numeric id
    // loaded: 10 + 1 = 11.
    manager.initializeKnownSpeakers({known("3", 3), known("10", 10), known("4", 4, 128)}, Mode::merge);
    EXPECT_TRUE(logged(capture, "Skipping speaker 4 - invalid embedding size: 128"));
    EXPECT_TRUE(logged(capture, "Initialized known speaker: 3 with 0 raw embeddings"));
    EXPECT_EQ(capture.messages().back(), "Initialized with 2 known speakers, next ID will be: 11");
    EXPECT_EQ(manager.assignSpeaker(axis(20), 2.0f)->id(), "11");

    // skip leaves the present speaker and its id does not count.
    auto present = manager.getSpeaker("10");
    // In skip mode the existing object stays, and the skipped id plays no part in the next-id
    // computation, which then falls back to 1.
    manager.initializeKnownSpeakers({known("10", 30)}, Mode::skip);
    EXPECT_EQ(manager.getSpeaker("10"), present);
    EXPECT_TRUE(logged(capture, "Speaker 10 is already initialized. Skipping new speaker."));
    EXPECT_EQ(manager.nextSpeakerId(), 1);

    // merge: the old object absorbs the new one and takes its name.
    auto incoming = known("3", 31);
    incoming->name = "Renamed";
    auto old = manager.getSpeaker("3");
    // merge keeps the old object, takes the incoming name and adds the update counts, 1 + 1 = 2.
    manager.initializeKnownSpeakers({incoming}, Mode::merge);
    EXPECT_TRUE(logged(capture, "Speaker 3 is already initialized. Merging with old speaker."));
    EXPECT_EQ(manager.getSpeaker("3"), old);
    EXPECT_EQ(old->name, "Renamed");
    EXPECT_EQ(old->updateCount, 2);

    // overwrite replaces the object.
    auto replacement = known("3", 32);
    // overwrite installs the incoming object itself.
    manager.initializeKnownSpeakers({replacement}, Mode::overwrite);
    EXPECT_EQ(manager.getSpeaker("3"), replacement);
    EXPECT_TRUE(logged(capture, "Speaker 3 is already initialized. Overwriting old speaker."));

    // A permanent present speaker with preserve is neither merged into nor replaced.
    manager.makeSpeakerPermanent("3");
    capture.clear();
    // With the third argument true a permanent speaker is protected, so both the merge and the
    // overwrite are skipped, each with its own message.
    manager.initializeKnownSpeakers({known("3", 33)}, Mode::merge, true);
    manager.initializeKnownSpeakers({known("3", 34)}, Mode::overwrite, true);
    EXPECT_TRUE(logged(capture,
                       "Failed to merge Speaker 3 into Speaker 3 because the existing speaker is permanent. "
                       "Skipping"));
    EXPECT_TRUE(logged(capture, "Failed to overwrite Speaker 3 because it is permanent. Skipping"));
    EXPECT_EQ(manager.getSpeaker("3"), replacement);

    // reset with keep: the permanent "3" survives, the incoming one is skipped.
    capture.clear();
    // reset clears the database before loading; with the flag set the permanent 3 is kept and the
    // incoming 3 refused, while 5 is added and the next id becomes 6.
    manager.initializeKnownSpeakers({known("3", 35), known("5", 5)}, Mode::reset, true);
    EXPECT_EQ(manager.getSpeaker("3"), replacement);
    EXPECT_TRUE(logged(capture, "Failed to overwrite Speaker 3 because it is permanent. Skipping"));
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"3", "5"}));
    EXPECT_EQ(manager.nextSpeakerId(), 6);
    EXPECT_EQ(capture.messages().front(), "Speaker database reset");
}

TEST(SpeakerManager, NewSpeakerSkipsIdsTakenAfterLoading)
{
    // With a join bound of 0.3, orthogonal axes (distance 1) always create new speakers 1, 2 and
    // 3.
    SpeakerManager manager(0.3f, 0.1f, 1.0f, 2.0f);
    for (std::size_t i = 0; i < 3; ++i)
        manager.assignSpeaker(axis(i), 2.0f);
    auto two = manager.getSpeaker("2"), three = manager.getSpeaker("3");
    // Loading only id 1 sets the next id to 2, but 2 and 3 are taken, so the next new speaker gets
    // 4; the existing 2 and 3 are left untouched.
    manager.initializeKnownSpeakers({known("1", 0)}, Mode::merge);
    EXPECT_EQ(manager.nextSpeakerId(), 2);
    EXPECT_EQ(manager.assignSpeaker(axis(9), 2.0f)->id(), "4");
    EXPECT_EQ(manager.getSpeaker("2"), two);
    EXPECT_EQ(manager.getSpeaker("3"), three);
    EXPECT_EQ(two->currentEmbedding, axis(1));
    EXPECT_EQ(manager.nextSpeakerId(), 5);
    EXPECT_EQ(manager.highestSpeakerId(), 4);
}

TEST(SpeakerManager, Maintenance)
{
    AppLogCapture capture;
    SpeakerManager manager(0.65f, 0.45f, 1.0f, 2.0f);
    // Creates speakers 1 to 8.
    for (std::size_t i = 0; i < 8; ++i)
        manager.assignSpeaker(axis(i), 2.0f);
    manager.makeSpeakerPermanent("2");
    manager.makeSpeakerPermanent("7");
    // An unknown id is only logged.
    manager.makeSpeakerPermanent("99");
    EXPECT_TRUE(logged(capture, "Marking speaker 2 as permanent."));
    EXPECT_TRUE(logged(capture, "Failed to mark speaker 99 as permanent (speaker not found)."));
    // reset(true) keeps the permanent speakers and sets the next id above the highest kept one: 7
    // + 1 = 8.
    manager.reset(true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"2", "7"}));
    EXPECT_EQ(manager.permanentSpeakerIds(), (std::vector<std::string>{"2", "7"}));
    EXPECT_EQ(manager.nextSpeakerId(), 8);

    // Upserts.
    manager.upsertSpeaker("42", axis(42), 1.0f, {}, 3, std::nullopt, std::nullopt, false);
    EXPECT_GE(manager.nextSpeakerId(), 43);
    EXPECT_EQ(manager.getSpeaker("42")->name, "42");
    EXPECT_EQ(manager.getSpeaker("42")->updateCount, 3);
    EXPECT_TRUE(logged(capture, "Inserted new speaker: 42"));
    const auto next = manager.nextSpeakerId(), highest = manager.highestSpeakerId();
    // A non-numeric id leaves both counters unchanged.
    manager.upsertSpeaker("Alice", axis(1), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    EXPECT_EQ(manager.nextSpeakerId(), next);
    EXPECT_EQ(manager.highestSpeakerId(), highest);
    EXPECT_EQ(manager.getSpeaker("Alice")->name, "Alice");

    auto permanent = manager.getSpeaker("2");
    const auto createdAt = permanent->createdAt;
    // Upserting an existing id updates the held object in place: the embedding is taken as given
    // without normalizing, along with duration and updatedAt, while createdAt, the name and the
    // permanent flag stay.
    Speaker update("2", "other name", {}, 9.0f, at(1), at(2), false);
    update.currentEmbedding = {3.0f, 4.0f}; // stored as given
    manager.upsertSpeaker(update);
    EXPECT_EQ(manager.getSpeaker("2"), permanent);
    EXPECT_TRUE(permanent->isPermanent);
    EXPECT_EQ(permanent->currentEmbedding, (std::vector<float>{3.0f, 4.0f}));
    EXPECT_EQ(permanent->duration, 9.0f);
    EXPECT_EQ(permanent->updatedAt, at(2));
    EXPECT_EQ(permanent->createdAt, createdAt);
    EXPECT_NE(permanent->name, "other name");
    EXPECT_TRUE(logged(capture, "Updated existing speaker: 2"));

    // resetPermanentFlags clears every flag, and reset(false) then drops everyone and restarts
    // numbering at 1.
    manager.resetPermanentFlags();
    EXPECT_TRUE(manager.permanentSpeakerIds().empty());
    manager.reset(false);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(manager.nextSpeakerId(), 1);
}

TEST(SpeakerManager, PairsAndMerges)
{
    AppLogCapture capture;
    SpeakerManager manager(0.5f, 0.1f, 1.0f, 2.0f);
    // Prints at 0, 0.2 and 0.4 radians: neighbours are about 0.0199 apart, and 1 and 3 about
    // 0.0789.
    manager.initializeKnownSpeakers({std::make_shared<Speaker>("1", "one", planeVector(0.0)),
                                     std::make_shared<Speaker>("2", "two", planeVector(0.2)),
                                     std::make_shared<Speaker>("3", "three", planeVector(0.4))});
    using Pair = SpeakerManager::MergePair;
    // Each pair puts the higher id first; once 3 is permanent it moves to the second position in
    // its pairs.
    EXPECT_EQ(manager.findMergeablePairs(), (std::vector<Pair>{{"2", "1"}, {"3", "1"}, {"3", "2"}}));
    manager.makeSpeakerPermanent("3");
    EXPECT_EQ(manager.findMergeablePairs(), (std::vector<Pair>{{"2", "1"}, {"1", "3"}, {"2", "3"}}));
    manager.makeSpeakerPermanent("1");
    capture.clear();
    // With the flag true, a pair whose two members are both permanent is dropped and logged.
    EXPECT_EQ(manager.findMergeablePairs(std::nullopt, true), (std::vector<Pair>{{"2", "1"}, {"2", "3"}}));
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"findMergeablePairs: Skipping 1 and 3 as both are permanent"}));
    // A bound of 0.01 is below the smallest distance, 0.0199, so nothing pairs.
    EXPECT_EQ(manager.findMergeablePairs(0.01f, false), (std::vector<Pair>{}));
    manager.revokePermanence("1");
    manager.revokePermanence("1x");
    EXPECT_TRUE(logged(capture, "Revoking permanence from speaker 1."));
    EXPECT_TRUE(logged(capture, "Failed to revoke permanence from speaker 1x (speaker not found)."));

    auto destination = manager.getSpeaker("1");
    // Merging a speaker into itself, a permanent source under the stop flag, and an unknown source
    // all leave the count at 3.
    manager.mergeSpeaker("1", "1");
    EXPECT_EQ(manager.speakerCount(), 3);
    manager.mergeSpeaker("3", "1", std::string("joined"), true); // permanent source, stop
    EXPECT_EQ(manager.speakerCount(), 3);
    manager.mergeSpeaker("9", "1");
    EXPECT_EQ(manager.speakerCount(), 3);
    // Without the flag the permanent source is merged: 3 is removed, and 1 keeps its object, takes
    // the new name and sums the counts to 2.
    manager.mergeSpeaker("3", "1", std::string("joined"), false);
    EXPECT_FALSE(manager.hasSpeaker("3"));
    EXPECT_EQ(manager.getSpeaker("1"), destination);
    EXPECT_EQ(destination->name, "joined");
    EXPECT_EQ(destination->updateCount, 2);
}

TEST(SpeakerManager, Removals)
{
    AppLogCapture capture;
    SpeakerManager manager(0.65f, 0.45f, 1.0f, 2.0f);
    // Speakers 1 to 5 get durations of 2 to 6 seconds.
    for (std::size_t i = 0; i < 5; ++i)
        manager.assignSpeaker(axis(i), 2.0f + float(i));
    manager.makeSpeakerPermanent("2");
    manager.removeSpeaker("9");
    // With the flag true a permanent speaker is not removed.
    manager.removeSpeaker("2", true);
    EXPECT_TRUE(logged(capture, "Failed to remove speaker: 9 (Speaker not found)"));
    EXPECT_TRUE(logged(capture, "Failed to remove speaker: 2 (Speaker is permanent)"));
    EXPECT_TRUE(manager.hasSpeaker("2"));

    // A predicate may call back into the manager.
    manager.removeSpeakers([&](const Speaker& s) { return s.duration >= 4.0f && manager.hasSpeaker(s.id()); });
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(logged(capture, "Removing speaker 3 based on predicate"));
    EXPECT_EQ(manager.findSpeakers([](const Speaker& s) { return s.isPermanent; }), (std::vector<std::string>{"2"}));
    // Removing everyone with the flag true still keeps the permanent speaker 2.
    manager.removeSpeakers([](const Speaker&) { return true; }, true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"2"}));

    for (std::size_t i = 0; i < 3; ++i)
        manager.assignSpeaker(axis(10 + i), 2.0f);
    // The 0.0 cutoff removes the new speakers 6 to 8 as inactive, and the flag keeps the permanent
    // 2.
    manager.removeSpeakersInactive(0.0, true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"2"}));
    EXPECT_TRUE(logged(capture, "Removing speaker 6 due to inactivity"));
    manager.upsertSpeaker("late", axis(0), 1.0f, {}, 1, std::nullopt, SpeakerTimePoint::max() - std::chrono::hours(1),
                          false);
    // Without the flag the permanent 2 goes too, while "late", whose updatedAt lies an hour before
    // the largest time point, survives the 0.0 cutoff.
    manager.removeSpeakersInactive(0.0, false);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"late"}));
    // The largest time point as the cutoff removes the rest.
    manager.removeSpeakersInactive(SpeakerTimePoint::max(), false);
    EXPECT_EQ(manager.speakerCount(), 0);

    const auto id = manager.assignSpeaker(axis(0), 2.0f)->id();
    manager.makeSpeakerPermanent(id);
    capture.clear();
    // With the flag false a permanent speaker is removed, and only the plain removal message is
    // logged.
    manager.removeSpeaker(id, false);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Removing speaker: " + id}));
}

TEST(SpeakerManager, ReassignmentAndStatistics)
{
    AppLogCapture capture;
    SpeakerManager manager(0.65f, 0.45f, 1.0f, 2.0f);
    // Stats on an empty manager report zero speakers and log nothing.
    EXPECT_EQ(manager.getGlobalSpeakerStats().totalSpeakers, 0);
    EXPECT_TRUE(capture.records().empty());

    manager.upsertSpeaker("10", axis(0), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    manager.upsertSpeaker("2", axis(1), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    manager.upsertSpeaker("1", axis(2), 1.0f, {}, 1, std::nullopt, std::nullopt, false);
    // Ids come back sorted as strings, so "10" precedes "2".
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"1", "10", "2"}));
    EXPECT_EQ(manager.getCurrentSpeakerNames(), (std::vector<std::string>{"1", "10", "2"}));

    SpeakerManager stats(0.65f, 0.45f, 1.0f, 2.0f);
    const std::vector<RawEmbedding> history{entry(0, at(1)), entry(1, at(2))};
    // Durations 2.25 and 1.5 total 3.75, which the log rounds to one decimal as 3.8s; only speaker
    // 1 has history.
    stats.upsertSpeaker("1", axis(0), 2.25f, history, 30, std::nullopt, std::nullopt, false);
    stats.upsertSpeaker("2", axis(1), 1.5f, {}, 40, std::nullopt, std::nullopt, false);
    capture.clear();
    const auto result = stats.getGlobalSpeakerStats();
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "Global stats - Speakers: 2, Duration: 3.8s, Avg confidence: 3.50, With history: 1"}));
    EXPECT_EQ(result.totalSpeakers, 2);
    EXPECT_EQ(result.totalDuration, 3.75f);
    EXPECT_EQ(result.averageConfidence, 1.0f);
    EXPECT_EQ(result.speakersWithHistory, 1);

    const auto segment = history[1].segmentId;
    capture.clear();
    // An unknown target speaker, or an unknown segment, returns false and logs the reason.
    EXPECT_FALSE(stats.reassignSegment(segment, "1", "9"));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"One or both speakers not found: from=1, to=9"}));
    const auto missing = Uuid::random();
    EXPECT_FALSE(stats.reassignSegment(missing, "1", "2"));
    EXPECT_EQ(capture.messages().back(), "Segment " + missing.toString() + " not found in speaker 1");

    auto one = stats.getSpeaker("1"), two = stats.getSpeaker("2");
    const auto printOne = one->currentEmbedding, printTwo = two->currentEmbedding;
    // Speaker 2 is first filled to 50 entries, so the move shows that no trimming happens.
    for (int i = 0; i < 50; ++i)
        two->rawEmbeddings.push_back(entry(3, at(10 + i)));
    // A move transfers the entry only; prints and update counts are not recomputed.
    EXPECT_TRUE(stats.reassignSegment(segment, "1", "2"));
    EXPECT_EQ(capture.messages().back(), "✅ Reassigned segment " + segment.toString() + " from 1 to 2");
    EXPECT_EQ(one->rawEmbeddings.size(), 1u);
    ASSERT_EQ(two->rawEmbeddings.size(), 51u); // no cap on a move
    EXPECT_EQ(two->rawEmbeddings.back().segmentId, segment);
    EXPECT_EQ(one->currentEmbedding, printOne);
    EXPECT_EQ(two->currentEmbedding, printTwo);
    EXPECT_EQ(one->updateCount, 30);
}

TEST(SpeakerManager, ConcurrentAssignmentLosesNoSpeaker)
{
    // A join bound of 0.1 with orthogonal axes means each of the 96 assignments creates its own
    // speaker.
    SpeakerManager manager(0.1f, 0.05f, 1.0f, 2.0f);
    constexpr int writers = 8, perWriter = 12;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> created(writers);
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i) {
                auto speaker = manager.assignSpeaker(axis(std::size_t(w * perWriter + i)), 2.0f);
                created[std::size_t(w)].push_back(speaker->id());
            }
        });
    // Readers and a pair finder run against the writers until every writer has joined.
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r)
        readers.emplace_back([&, r] {
            while (!done) {
                manager.findSpeaker(axis(std::size_t(r)));
                manager.getAllSpeakers();
                manager.speakerIds();
                manager.findSpeakers([](const Speaker& s) { return s.duration > 1.0f; });
            }
        });
    std::thread pairing([&] {
        while (!done)
            manager.findMergeablePairs();
    });
    for (auto& t : threads)
        t.join();
    done = true;
    for (auto& t : readers)
        t.join();
    pairing.join();

    std::set<std::string> ids;
    for (const auto& list : created)
        ids.insert(list.begin(), list.end());
    // 96 distinct ids, all present, numbered 1 to 96 with no gaps.
    EXPECT_EQ(ids.size(), std::size_t(writers * perWriter));
    EXPECT_EQ(manager.speakerCount(), writers * perWriter);
    for (int i = 1; i <= writers * perWriter; ++i)
        EXPECT_TRUE(manager.hasSpeaker(std::to_string(i))) << i;
}
