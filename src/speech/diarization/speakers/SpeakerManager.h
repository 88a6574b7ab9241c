#pragma once
// The speaker database of online diarization: known speakers keyed by id, the assignment of
// new embeddings to them (or to a new speaker), and the upkeep of the table.
//
// Every operation takes the lock once (reads shared, writes exclusive, a waiting write before new
// reads) and never takes it again from inside. Predicates run outside the lock, over a snapshot of the table taken under it, so a
// predicate may call back into the manager; the Speaker objects it sees are the stored ones.
// "The table's order" (ties in distance, pairs, lists) is insertion order: replacing a speaker
// under its id keeps its place, a removal leaves the order of the rest as it was.
#include "speech/common/AppLogger.h"
#include "speech/diarization/speakers/Speaker.h"
#include "speech/diarization/speakers/SpeakerInitializationMode.h"
#include "speech/diarization/speakers/SpeakerTableLock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace murmurik {

class SpeakerManager {
public:
    static constexpr std::size_t embeddingSize = 256;

    struct Match {
        std::optional<std::string> id;
        float distance;
    };
    struct SpeakerDistance {
        std::string id;
        float distance;
        friend bool operator==(const SpeakerDistance&, const SpeakerDistance&) = default;
    };
    struct MergePair {
        std::string speakerToMerge;
        std::string destination;
        friend bool operator==(const MergePair&, const MergePair&) = default;
    };
    struct GlobalStats {
        std::int64_t totalSpeakers = 0;
        float totalDuration = 0;
        float averageConfidence = 0;
        std::int64_t speakersWithHistory = 0;
    };
    using Predicate = std::function<bool(const Speaker&)>;

    SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                   float minEmbeddingUpdateDuration);

    // Public and read without the lock: change them only while no other operation runs.
    float speakerThreshold;
    float embeddingThreshold;
    float minSpeechDuration;
    float minEmbeddingUpdateDuration;

    // The speaker the embedding joined or started; absent for a bad size or too little speech.
    // confidence and newName have no effect: a new speaker gets the default name.
    std::shared_ptr<Speaker> assignSpeaker(const std::vector<float>& embedding, float speechDuration,
                                           float confidence = 1.0f,
                                           std::optional<float> speakerThreshold = std::nullopt,
                                           const std::optional<std::string>& newName = std::nullopt);
    // The closest speaker within the threshold (≤), compared unchanged; (absent, +inf) otherwise.
    Match findSpeaker(const std::vector<float>& embedding, std::optional<float> speakerThreshold = std::nullopt) const;
    // Every speaker within the threshold (≤), nearest first, ties in table order.
    std::vector<SpeakerDistance> findMatchingSpeakers(const std::vector<float>& embedding,
                                                      std::optional<float> speakerThreshold = std::nullopt) const;
    std::vector<std::string> findSpeakers(const Predicate& predicate) const;
    bool hasSpeaker(const std::string& id) const;
    std::int64_t speakerCount() const;
    // Sorted by byte order ("1", "10", "2").
    std::vector<std::string> speakerIds() const;
    std::vector<std::string> permanentSpeakerIds() const;
    // A copy of the table holding the stored speaker objects.
    std::map<std::string, std::shared_ptr<Speaker>> getAllSpeakers() const;
    std::vector<std::shared_ptr<Speaker>> getSpeakerList() const;
    std::shared_ptr<Speaker> getSpeaker(const std::string& id) const;

    // Stores the given objects as they are; sets the id counter from the numeric ids of this call.
    void initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers,
                                 SpeakerInitializationMode mode = SpeakerInitializationMode::skip,
                                 bool preserveIfPermanent = true);
    void makeSpeakerPermanent(const std::string& id);
    void revokePermanence(const std::string& id);
    void mergeSpeaker(const std::string& speakerToMerge, const std::string& destination,
                      const std::optional<std::string>& mergedName = std::nullopt, bool stopIfPermanent = true);
    std::vector<MergePair> findMergeablePairs(std::optional<float> speakerThreshold = std::nullopt,
                                              bool excludeIfBothPermanent = true) const;
    void removeSpeaker(const std::string& id, bool keepIfPermanent = true);
    void removeSpeakersInactive(SpeakerTimePoint since, bool keepIfPermanent = true);
    // The cut-off is taken when called, before waiting for the lock.
    void removeSpeakersInactive(double seconds, bool keepIfPermanent = true);
    void removeSpeakers(const Predicate& predicate, bool keepIfPermanent = true);
    // Never clears permanence; the name of the given speaker is not used.
    void upsertSpeaker(const Speaker& speaker);
    void upsertSpeaker(const std::string& id, const std::vector<float>& currentEmbedding, float duration,
                       const std::vector<RawEmbedding>& rawEmbeddings, std::int64_t updateCount,
                       std::optional<SpeakerTimePoint> createdAt, std::optional<SpeakerTimePoint> updatedAt,
                       bool isPermanent);
    void reset(bool keepIfPermanent = false);
    void resetPermanentFlags();

    bool reassignSegment(const parlane::platform::Uuid& segmentId, const std::string& from, const std::string& to);
    std::vector<std::string> getCurrentSpeakerNames() const;
    GlobalStats getGlobalSpeakerStats() const;

    // The counters, for callers that show or test them.
    std::int64_t nextSpeakerId() const;
    std::int64_t highestSpeakerId() const;

private:
    // Insertion-ordered table of speakers by id.
    class Table {
    public:
        std::shared_ptr<Speaker> find(const std::string& id) const;
        // Replaces in place when present, else appends.
        void store(const std::string& id, std::shared_ptr<Speaker> speaker);
        bool erase(const std::string& id);
        void clear();
        const std::vector<std::pair<std::string, std::shared_ptr<Speaker>>>& entries() const { return entries_; }
        std::size_t size() const { return entries_.size(); }

    private:
        std::vector<std::pair<std::string, std::shared_ptr<Speaker>>> entries_;
        std::unordered_map<std::string, std::size_t> index_;
    };

    void updateExistingSpeaker(const std::string& id, const std::vector<float>& embedding, float duration,
                               float distance);
    std::string createNewSpeaker(const std::vector<float>& embedding, const std::optional<std::string>& name,
                                 bool isPermanent, float duration, float distance);
    void resetLocked(bool keepIfPermanent);
    std::vector<std::pair<std::string, std::shared_ptr<Speaker>>> snapshot() const;
    void removeMatching(const std::vector<std::string>& ids,
                        const std::vector<std::pair<std::string, std::shared_ptr<Speaker>>>& seen, const char* reason);

    AppLogger logger_{"SpeakerManager"};
    mutable SpeakerTableLock mutex_;
    Table speakerDatabase_;
    std::int64_t nextSpeakerId_ = 1;
    std::int64_t highestSpeakerId_ = 0;
};

} // namespace murmurik
