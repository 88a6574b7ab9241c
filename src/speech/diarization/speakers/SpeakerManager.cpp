/*
 * Holds the speaker database in an insertion-ordered table behind a shared mutex. Lookups take the
 * mutex shared, and anything that changes the table or a speaker takes it exclusive. resetLocked,
 * updateExistingSpeaker and createNewSpeaker expect the caller to hold it. assignSpeaker is the
 * main path: it normalises an embedding, finds the closest voice print by cosine distance, then
 * updates that speaker or creates a new numbered one. nextSpeakerId_ and highestSpeakerId_ track
 * numeric ids and are reset or raised by reset, initializeKnownSpeakers and upsertSpeaker.
 */
#include "speech/diarization/speakers/SpeakerManager.h"

#include "speech/diarization/speakers/SpeakerUtilities.h"
#include "speech/recognizer/AudioConverter.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>

namespace murmurik {

using parlane::platform::Uuid;

namespace {
// This is the start value for the minimum searches, so any finite distance beats it.
constexpr float infinity = std::numeric_limits<float>::infinity();
using Entries = std::vector<std::pair<std::string, std::shared_ptr<Speaker>>>;
} // namespace

// --- the table ---------------------------------------------------------------------------------

std::shared_ptr<Speaker> SpeakerManager::Table::find(const std::string& id) const
{
    // index_ maps an id to its position in entries_, and entries_ keeps insertion order for
    // iteration.
    auto found = index_.find(id);
    return found == index_.end() ? nullptr : entries_[found->second].second;
}

void SpeakerManager::Table::store(const std::string& id, std::shared_ptr<Speaker> speaker)
{
    auto found = index_.find(id);
    if (found != index_.end()) {
        // A known id is replaced in place and keeps its position.
        entries_[found->second].second = std::move(speaker);
        return;
    }
    index_.emplace(id, entries_.size());
    entries_.emplace_back(id, std::move(speaker));
}

bool SpeakerManager::Table::erase(const std::string& id)
{
    auto found = index_.find(id);
    if (found == index_.end())
        return false;
    const std::size_t position = found->second;
    index_.erase(found);
    // Erasing shifts every later entry down by one, so their positions are rewritten: erasing "a"
    // from a, b, c moves b to 0 and c to 1.
    entries_.erase(entries_.begin() + std::ptrdiff_t(position));
    for (std::size_t i = position; i < entries_.size(); ++i)
        index_[entries_[i].first] = i;
    return true;
}

void SpeakerManager::Table::clear()
{
    entries_.clear();
    index_.clear();
}

// --- assignment and lookups ----------------------------------------------------------------------

SpeakerManager::SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                               float minEmbeddingUpdateDuration)
    : speakerThreshold(speakerThreshold), embeddingThreshold(embeddingThreshold), minSpeechDuration(minSpeechDuration),
      minEmbeddingUpdateDuration(minEmbeddingUpdateDuration)
{
}

std::shared_ptr<Speaker> SpeakerManager::assignSpeaker(const std::vector<float>& embedding, float speechDuration,
                                                       float /*confidence*/, std::optional<float> threshold,
                                                       const std::optional<std::string>& /*newName*/)
{
    // Only embeddings of embeddingSize values are matched. Any other size returns null without
    // touching the table.
    if (embedding.size() != embeddingSize) {
        logger_.error("Invalid embedding size: " + std::to_string(embedding.size()));
        return nullptr;
    }
    const auto unit = SpeakerUtilities::unitLength(embedding);
    const float limit = threshold.value_or(speakerThreshold);

    // The lock is exclusive because the match may update or create a speaker.
    std::unique_lock lock(mutex_);
    const std::string* closestId = nullptr;
    float closest = infinity;
    for (const auto& [id, speaker] : speakerDatabase_.entries()) {
        const float distance = SpeakerUtilities::cosineDistance(unit, speaker->currentEmbedding);
        if (distance < closest) {
            closest = distance;
            closestId = &id;
        }
    }
    // The distance must be strictly below the limit. With an empty table closestId stays null, so
    // only creation is possible.
    if (closestId && closest < limit) {
        // The id is copied because closestId points into the table.
        const std::string id = *closestId;
        updateExistingSpeaker(id, unit, speechDuration, closest);
        return speakerDatabase_.find(id);
    }
    // A new speaker needs at least minSpeechDuration seconds of speech. The logged distance is
    // infinity when the table was empty.
    if (speechDuration >= minSpeechDuration) {
        const auto id = createNewSpeaker(unit, std::nullopt, false, speechDuration, closest);
        return speakerDatabase_.find(id);
    }
    logger_.debug("Audio segment too short (" + shortestDecimal(speechDuration) + "s) to create new speaker");
    return nullptr;
}

void SpeakerManager::updateExistingSpeaker(const std::string& id, const std::vector<float>& embedding, float duration,
                                           float distance)
{
    auto speaker = speakerDatabase_.find(id);
    if (!speaker) {
        logger_.error("Speaker " + id + " not found in database");
        return;
    }
    // Close matches, below embeddingThreshold, also refine the voice print with weight 0.9 on the
    // existing one. Farther matches only add time. For example, with embeddingThreshold 0.3, a
    // distance of 0.2 updates the print and 0.4 does not.
    if (distance < embeddingThreshold) {
        if (SpeakerUtilities::sumOfSquares(embedding) > Speaker::energyFloor)
            speaker->updateMainEmbedding(duration, embedding, Uuid::random(), 0.9f);
    } else {
        speaker->duration += duration;
        speaker->updatedAt = std::chrono::system_clock::now();
    }
    speakerDatabase_.store(id, speaker);
}

std::string SpeakerManager::createNewSpeaker(const std::vector<float>& embedding,
                                             const std::optional<std::string>& name, bool isPermanent, float duration,
                                             float distance)
{
    // After loading known speakers the counter may point at a taken id: move past it rather
    // than replace the stored speaker.
    while (speakerDatabase_.find(std::to_string(nextSpeakerId_)) && nextSpeakerId_ < INT64_MAX)
        ++nextSpeakerId_;
    const std::string id = std::to_string(nextSpeakerId_);
    // highestSpeakerId_ only rises here, and the counter then moves one past the id just taken.
    highestSpeakerId_ = std::max(highestSpeakerId_, nextSpeakerId_);
    ++nextSpeakerId_;

    const auto now = std::chrono::system_clock::now();
    auto speaker =
        std::make_shared<Speaker>(id, name.value_or("Speaker " + id), embedding, duration, now, now, isPermanent);
    // The first segment seeds the history, so later recalculations have an entry to average.
    speaker->addRawEmbedding(RawEmbedding(Uuid::random(), embedding, now));
    speakerDatabase_.store(id, speaker);
    logger_.info("Created new speaker " + id + " (distance to closest: " + shortestDecimal(distance) + ")");
    return id;
}

SpeakerManager::Match SpeakerManager::findSpeaker(const std::vector<float>& embedding,
                                                  std::optional<float> threshold) const
{
    const float limit = threshold.value_or(speakerThreshold);
    std::shared_lock lock(mutex_);
    // Unlike assignSpeaker, this takes a shared lock and accepts a distance equal to the limit.
    Match best{std::nullopt, infinity};
    for (const auto& [id, speaker] : speakerDatabase_.entries()) {
        const float distance = SpeakerUtilities::cosineDistance(embedding, speaker->currentEmbedding);
        if (distance < best.distance)
            best = {id, distance};
    }
    // When nothing lies within the limit, the result is no id with infinite distance.
    if (best.id && best.distance <= limit)
        return best;
    return {std::nullopt, infinity};
}

std::vector<SpeakerManager::SpeakerDistance> SpeakerManager::findMatchingSpeakers(const std::vector<float>& embedding,
                                                                                  std::optional<float> threshold) const
{
    const float limit = threshold.value_or(speakerThreshold);
    std::vector<SpeakerDistance> matches;
    {
        std::shared_lock lock(mutex_);
        for (const auto& [id, speaker] : speakerDatabase_.entries()) {
            const float distance = SpeakerUtilities::cosineDistance(embedding, speaker->currentEmbedding);
            if (distance <= limit)
                matches.push_back({id, distance});
        }
    }
    // The sort runs after the lock is released, and being stable it keeps table order among equal
    // distances.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const SpeakerDistance& a, const SpeakerDistance& b) { return a.distance < b.distance; });
    return matches;
}

Entries SpeakerManager::snapshot() const
{
    std::shared_lock lock(mutex_);
    // This copies the id and pointer pairs so callers can iterate without the lock. The speakers
    // themselves are shared, not copied.
    return speakerDatabase_.entries();
}

std::vector<std::string> SpeakerManager::findSpeakers(const Predicate& predicate) const
{
    std::vector<std::string> ids;
    // The predicate runs on the snapshot, outside the lock.
    for (const auto& [id, speaker] : snapshot())
        if (predicate(*speaker))
            ids.push_back(id);
    return ids;
}

bool SpeakerManager::hasSpeaker(const std::string& id) const
{
    std::shared_lock lock(mutex_);
    return speakerDatabase_.find(id) != nullptr;
}

std::int64_t SpeakerManager::speakerCount() const
{
    std::shared_lock lock(mutex_);
    return std::int64_t(speakerDatabase_.size());
}

std::vector<std::string> SpeakerManager::speakerIds() const
{
    std::vector<std::string> ids;
    {
        std::shared_lock lock(mutex_);
        for (const auto& entry : speakerDatabase_.entries())
            ids.push_back(entry.first);
    }
    // Ids are sorted as text, so "10" comes before "2".
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const
{
    std::vector<std::string> ids;
    {
        std::shared_lock lock(mutex_);
        for (const auto& [id, speaker] : speakerDatabase_.entries())
            if (speaker->isPermanent)
                ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::map<std::string, std::shared_ptr<Speaker>> SpeakerManager::getAllSpeakers() const
{
    std::shared_lock lock(mutex_);
    // The std::map orders the copy by id as text, unlike the table's insertion order.
    return {speakerDatabase_.entries().begin(), speakerDatabase_.entries().end()};
}

std::vector<std::shared_ptr<Speaker>> SpeakerManager::getSpeakerList() const
{
    std::vector<std::shared_ptr<Speaker>> list;
    std::shared_lock lock(mutex_);
    for (const auto& entry : speakerDatabase_.entries())
        list.push_back(entry.second);
    return list;
}

std::shared_ptr<Speaker> SpeakerManager::getSpeaker(const std::string& id) const
{
    std::shared_lock lock(mutex_);
    return speakerDatabase_.find(id);
}

std::int64_t SpeakerManager::nextSpeakerId() const
{
    std::shared_lock lock(mutex_);
    return nextSpeakerId_;
}

std::int64_t SpeakerManager::highestSpeakerId() const
{
    std::shared_lock lock(mutex_);
    return highestSpeakerId_;
}

// --- maintenance ---------------------------------------------------------------------------------

void SpeakerManager::initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers,
                                             SpeakerInitializationMode mode, bool preserveIfPermanent)
{
    // reset takes and releases the lock itself before the exclusive lock below is taken.
    // Afterwards only permanent speakers kept by preserveIfPermanent remain.
    if (mode == SpeakerInitializationMode::reset)
        reset(preserveIfPermanent);

    std::unique_lock lock(mutex_);
    // best holds the highest numeric id among listed speakers that were stored or merged. Skipped
    // ones and speakers not in the list do not count; createNewSpeaker steps past any taken id
    // later.
    std::int64_t best = 0;
    for (const auto& speaker : speakers) {
        const std::string& id = speaker->id();
        // Each listed speaker must have an embedding of embeddingSize values. Others are logged
        // and left out.
        if (speaker->currentEmbedding.size() != embeddingSize) {
            logger_.warning("Skipping speaker " + id +
                            " - invalid embedding size: " + std::to_string(speaker->currentEmbedding.size()));
            continue;
        }
        if (auto existing = speakerDatabase_.find(id)) {
            const bool protectedSpeaker = existing->isPermanent && preserveIfPermanent;
            switch (mode) {
            case SpeakerInitializationMode::skip:
                logger_.warning("Speaker " + id + " is already initialized. Skipping new speaker.");
                continue;
            case SpeakerInitializationMode::merge:
                if (protectedSpeaker) {
                    logger_.warning("Failed to merge Speaker " + id + " into Speaker " + existing->id() +
                                    " because the existing speaker is permanent. Skipping");
                    continue;
                }
                logger_.warning("Speaker " + id + " is already initialized. Merging with old speaker.");
                // The incoming name replaces the stored one, and the stored object keeps its
                // position and pointer.
                existing->mergeWith(*speaker, speaker->name);
                break;
            case SpeakerInitializationMode::overwrite:
            // After reset, a stored id is either a kept permanent speaker, which is protected, or
            // an earlier list entry with the same id.
            case SpeakerInitializationMode::reset:
                if (protectedSpeaker) {
                    logger_.warning("Failed to overwrite Speaker " + id + " because it is permanent. Skipping");
                    continue;
                }
                logger_.warning("Speaker " + id + " is already initialized. Overwriting old speaker.");
                speakerDatabase_.store(id, speaker);
                break;
            }
        } else {
            speakerDatabase_.store(id, speaker);
        }
        if (auto numeric = numericSpeakerId(id))
            best = std::max(best, *numeric);
        logger_.info("Initialized known speaker: " + id + " with " + std::to_string(speaker->rawEmbeddings.size()) +
                     " raw embeddings");
    }
    // The counters are set from the list alone: loading "4" and "9" gives highest 9 and next 10,
    // whatever the counters held before.
    highestSpeakerId_ = best;
    nextSpeakerId_ = best + 1;
    logger_.info("Initialized with " + std::to_string(speakerDatabase_.size()) +
                 " known speakers, next ID will be: " + std::to_string(nextSpeakerId_));
}

void SpeakerManager::makeSpeakerPermanent(const std::string& id)
{
    std::unique_lock lock(mutex_);
    if (auto speaker = speakerDatabase_.find(id)) {
        logger_.info("Marking speaker " + id + " as permanent.");
        speaker->isPermanent = true;
    } else {
        logger_.warning("Failed to mark speaker " + id + " as permanent (speaker not found).");
    }
}

void SpeakerManager::revokePermanence(const std::string& id)
{
    std::unique_lock lock(mutex_);
    if (auto speaker = speakerDatabase_.find(id)) {
        logger_.info("Revoking permanence from speaker " + id + ".");
        speaker->isPermanent = false;
    } else {
        logger_.warning("Failed to revoke permanence from speaker " + id + " (speaker not found).");
    }
}

void SpeakerManager::mergeSpeaker(const std::string& speakerToMerge, const std::string& destination,
                                  const std::optional<std::string>& mergedName, bool stopIfPermanent)
{
    // Merging a speaker into itself would erase it after it absorbed its own history, so it is
    // refused up front.
    if (speakerToMerge == destination)
        return;
    std::unique_lock lock(mutex_);
    auto source = speakerDatabase_.find(speakerToMerge);
    auto target = speakerDatabase_.find(destination);
    // A missing id, or a permanent source under stopIfPermanent, returns without a log. The
    // target's permanence is not checked.
    if (!source || !target || (stopIfPermanent && source->isPermanent))
        return;
    target->mergeWith(*source, mergedName);
    // The target keeps its id and place, and the source's entry is removed.
    speakerDatabase_.erase(speakerToMerge);
}

std::vector<SpeakerManager::MergePair> SpeakerManager::findMergeablePairs(std::optional<float> threshold,
                                                                          bool excludeIfBothPermanent) const
{
    const float limit = threshold.value_or(speakerThreshold);
    std::vector<MergePair> pairs;
    std::shared_lock lock(mutex_);
    const auto& entries = speakerDatabase_.entries();
    // Each unordered pair is visited once, with i before j in table order.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& first = entries[i].second;
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            const auto& second = entries[j].second;
            if (excludeIfBothPermanent && first->isPermanent && second->isPermanent) {
                logger_.info("findMergeablePairs: Skipping " + first->id() + " and " + second->id() +
                             " as both are permanent");
                continue;
            }
            const float distance = SpeakerUtilities::cosineDistance(first->currentEmbedding, second->currentEmbedding);
            if (distance < limit) {
                // A permanent later entry goes second in the pair; otherwise the later entry goes
                // first. For table order a, b with only b permanent the pair is {a, b}; with
                // neither permanent it is {b, a}.
                if (second->isPermanent)
                    pairs.push_back({first->id(), second->id()});
                else
                    pairs.push_back({second->id(), first->id()});
            }
        }
    }
    return pairs;
}

void SpeakerManager::removeSpeaker(const std::string& id, bool keepIfPermanent)
{
    std::unique_lock lock(mutex_);
    auto speaker = speakerDatabase_.find(id);
    // A permanent speaker is kept only when keepIfPermanent is set. Otherwise the erase below
    // reports whether the id was found.
    if (keepIfPermanent && speaker && speaker->isPermanent) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker is permanent)");
        return;
    }
    if (speakerDatabase_.erase(id))
        logger_.info("Removing speaker: " + id);
    else
        logger_.warning("Failed to remove speaker: " + id + " (Speaker not found)");
}

void SpeakerManager::removeSpeakersInactive(SpeakerTimePoint since, bool keepIfPermanent)
{
    std::unique_lock lock(mutex_);
    // The loop iterates a copy because each erase shifts entries_.
    const Entries before = speakerDatabase_.entries();
    for (const auto& [id, speaker] : before) {
        // The age test is strict, so a speaker updated exactly at the cut-off stays.
        if (speaker->updatedAt < since && !(keepIfPermanent && speaker->isPermanent)) {
            speakerDatabase_.erase(id);
            logger_.info("Removing speaker " + id + " due to inactivity");
        }
    }
}

void SpeakerManager::removeSpeakersInactive(double seconds, bool keepIfPermanent)
{
    // The seconds are converted to the clock's duration, so 3600 removes speakers not updated in
    // the last hour.
    const auto cutOff = std::chrono::system_clock::now() -
        std::chrono::duration_cast<SpeakerTimePoint::duration>(std::chrono::duration<double>(seconds));
    removeSpeakersInactive(cutOff, keepIfPermanent);
}

void SpeakerManager::removeSpeakers(const Predicate& predicate, bool keepIfPermanent)
{
    // The predicate runs outside the lock; only entries still holding the object it judged go.
    const Entries seen = snapshot();
    std::vector<bool> chosen(seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        chosen[i] = predicate(*seen[i].second);

    std::unique_lock lock(mutex_);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto& [id, speaker] = seen[i];
        // An entry is skipped if its id now holds another object, for instance after an overwrite
        // since the snapshot. Permanence is read now, under the lock.
        if (!chosen[i] || speakerDatabase_.find(id) != speaker || (keepIfPermanent && speaker->isPermanent))
            continue;
        speakerDatabase_.erase(id);
        logger_.info("Removing speaker " + id + " based on predicate");
    }
}

void SpeakerManager::upsertSpeaker(const Speaker& speaker)
{
    // The name is not forwarded, so a new speaker is named after its id and an existing one keeps
    // its name.
    upsertSpeaker(speaker.id(), speaker.currentEmbedding, speaker.duration, speaker.rawEmbeddings, speaker.updateCount,
                  speaker.createdAt, speaker.updatedAt, speaker.isPermanent);
}

void SpeakerManager::upsertSpeaker(const std::string& id, const std::vector<float>& currentEmbedding, float duration,
                                   const std::vector<RawEmbedding>& rawEmbeddings, std::int64_t updateCount,
                                   std::optional<SpeakerTimePoint> createdAt, std::optional<SpeakerTimePoint> updatedAt,
                                   bool isPermanent)
{
    std::unique_lock lock(mutex_);
    const auto now = std::chrono::system_clock::now();
    if (auto existing = speakerDatabase_.find(id)) {
        // An existing speaker takes the embedding as given. A new one goes through the Speaker
        // constructor, which stores it unit-length.
        existing->currentEmbedding = currentEmbedding;
        existing->duration = duration;
        existing->rawEmbeddings = rawEmbeddings;
        existing->updateCount = updateCount;
        // createdAt of an existing speaker is never changed, and updatedAt falls back to now.
        existing->updatedAt = updatedAt.value_or(now);
        // Permanence can be raised here but never cleared.
        existing->isPermanent = existing->isPermanent || isPermanent;
        speakerDatabase_.store(id, existing);
        logger_.info("Updated existing speaker: " + id);
        return;
    }
    auto speaker = std::make_shared<Speaker>(id, id, currentEmbedding, duration, createdAt.value_or(now),
                                             updatedAt.value_or(now), isPermanent);
    speaker->rawEmbeddings = rawEmbeddings;
    speaker->updateCount = updateCount;
    speakerDatabase_.store(id, speaker);
    // A numeric id raises both counters so later new ids do not reuse it: inserting "12" when next
    // was 5 makes next 13.
    if (auto numeric = numericSpeakerId(id)) {
        highestSpeakerId_ = std::max(highestSpeakerId_, *numeric);
        // The +1 is skipped at INT64_MAX to avoid overflow.
        if (*numeric < INT64_MAX)
            nextSpeakerId_ = std::max(nextSpeakerId_, *numeric + 1);
    }
    logger_.info("Inserted new speaker: " + id);
}

void SpeakerManager::resetLocked(bool keepIfPermanent)
{
    if (keepIfPermanent) {
        // A copy is iterated because erase shifts the table.
        const Entries before = speakerDatabase_.entries();
        std::int64_t highest = 0;
        for (const auto& [id, speaker] : before) {
            if (!speaker->isPermanent) {
                speakerDatabase_.erase(id);
                continue;
            }
            // The counters are rebuilt from the surviving numeric ids: keeping "3", "7" and
            // "alice" gives highest 7 and next 8.
            if (auto numeric = numericSpeakerId(id))
                highest = std::max(highest, *numeric);
        }
        highestSpeakerId_ = highest;
        nextSpeakerId_ = highest + 1;
    } else {
        speakerDatabase_.clear();
        nextSpeakerId_ = 1;
        highestSpeakerId_ = 0;
    }
    logger_.info("Speaker database reset");
}

void SpeakerManager::reset(bool keepIfPermanent)
{
    std::unique_lock lock(mutex_);
    // resetLocked expects its caller to hold the exclusive lock.
    resetLocked(keepIfPermanent);
}

void SpeakerManager::resetPermanentFlags()
{
    std::unique_lock lock(mutex_);
    // This clears the flag on every stored speaker and leaves the table itself unchanged.
    for (const auto& entry : speakerDatabase_.entries())
        entry.second->isPermanent = false;
}

// --- reassignment and statistics -----------------------------------------------------------------

bool SpeakerManager::reassignSegment(const Uuid& segmentId, const std::string& from, const std::string& to)
{
    std::unique_lock lock(mutex_);
    auto source = speakerDatabase_.find(from);
    auto target = speakerDatabase_.find(to);
    // Both speakers must exist; if either is missing, the call logs and returns false with no
    // change.
    if (!source || !target) {
        logger_.warning("One or both speakers not found: from=" + from + ", to=" + to);
        return false;
    }
    auto& history = source->rawEmbeddings;
    auto found = std::find_if(history.begin(), history.end(),
                              [&](const RawEmbedding& entry) { return entry.segmentId == segmentId; });
    if (found == history.end()) {
        logger_.warning("Segment " + segmentId.toString() + " not found in speaker " + from);
        return false;
    }
    // The entry moves between histories as it is. Neither voice print is recomputed, and no energy
    // check or cap applies, unlike addRawEmbedding. When from equals to, the entry just moves to
    // the end of the same history.
    RawEmbedding moved = std::move(*found);
    history.erase(found);
    target->rawEmbeddings.push_back(std::move(moved));
    speakerDatabase_.store(from, source);
    speakerDatabase_.store(to, target);
    logger_.info("✅ Reassigned segment " + segmentId.toString() + " from " + from + " to " + to);
    return true;
}

std::vector<std::string> SpeakerManager::getCurrentSpeakerNames() const
{
    // This returns the sorted ids, not the name fields.
    return speakerIds();
}

SpeakerManager::GlobalStats SpeakerManager::getGlobalSpeakerStats() const
{
    GlobalStats stats;
    std::int64_t totalUpdates = 0;
    {
        std::shared_lock lock(mutex_);
        // An empty table returns default stats without logging, before any division by zero.
        if (speakerDatabase_.size() == 0)
            return stats;
        for (const auto& [id, speaker] : speakerDatabase_.entries()) {
            ++stats.totalSpeakers;
            stats.totalDuration += speaker->duration;
            totalUpdates += speaker->updateCount;
            if (!speaker->rawEmbeddings.empty())
                ++stats.speakersWithHistory;
        }
    }
    // This is the average updateCount per speaker divided by 10. Three speakers with 45 updates
    // give 1.5, which is logged as it is and stored as 1.0 by the cap below.
    const float average = float(totalUpdates) / float(stats.totalSpeakers) / 10.0f;
    logger_.info(fmt::format("Global stats - Speakers: {}, Duration: {:.1f}s, Avg confidence: {:.2f}, With history: {}",
                             stats.totalSpeakers, stats.totalDuration, average, stats.speakersWithHistory));
    stats.averageConfidence = std::min(average, 1.0f);
    return stats;
}

} // namespace murmurik
