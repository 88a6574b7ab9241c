#pragma once
// Online speaker diarization of a whole recording: the recording is cut into whole-second chunks, each chunk is
// segmented into up to three local speakers, each local speaker with enough speech gets an embedding, the speaker
// database matches it to a known speaker or makes a new one, and the chunk's runs of speech become timed segments.
// Blocking calls on the caller's thread. The manager has no lock: callers do not overlap calls on one manager;
// the speaker database guards itself.
#include "speech/common/ANEMemoryOptimizer.h"
#include "speech/common/AppLogger.h"
#include "speech/diarization/online/AudioValidation.h"
#include "speech/diarization/online/DiarizationResult.h"
#include "speech/diarization/online/DiarizerConfig.h"
#include "speech/diarization/online/DiarizerModels.h"
#include "speech/diarization/online/EmbeddingExtractor.h"
#include "speech/diarization/online/SegmentationProcessor.h"
#include "speech/diarization/speakers/Speaker.h"
#include "speech/diarization/speakers/SpeakerManager.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace murmurik {

class DiarizerManager {
public:
    // Samples the segmentation model takes per chunk, and seconds per segmentation frame.
    static constexpr std::int64_t segmentationWindow = 160000;
    static constexpr double frameSeconds = 0.016875;

    struct ChunkResult {
        std::vector<TimedSpeakerSegment> segments;
        double segmentationSeconds = 0;
        double embeddingSeconds = 0;
        double assignmentSeconds = 0;
    };

    explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaultConfig());
    DiarizerManager(const DiarizerManager&) = delete;
    DiarizerManager& operator=(const DiarizerManager&) = delete;

    // A new embedding extractor around the models' embedding model; replaces earlier models and extractor.
    void initialize(DiarizerModels models);
    // Drops the models; the extractor and the speaker database stay.
    void cleanup();
    bool isAvailable() const { return models_.has_value(); }
    // A null handle while no models are held.
    MLModel segmentationModel() const;

    const DiarizerConfig& config() const { return config_; }
    SegmentationProcessor& segmentationProcessor() { return segmentationProcessor_; }
    const std::shared_ptr<EmbeddingExtractor>& embeddingExtractor() const { return embeddingExtractor_; }
    void setEmbeddingExtractor(std::shared_ptr<EmbeddingExtractor> extractor)
    {
        embeddingExtractor_ = std::move(extractor);
    }
    SpeakerManager& speakerManager() { return speakerManager_; }

    bool validateEmbedding(std::span<const float> embedding) const;
    AudioValidationResult validateAudio(std::span<const float> samples) const;
    // Known speakers join the database; ids already there are skipped, permanent speakers kept.
    void initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers);

    // Chunks of round(chunkDuration) seconds every round(chunkDuration) - round(chunkOverlap) seconds; segments in
    // chunk order on the time line starting at atTime. Throws notInitialized without models; with samples,
    // invalidAudioData for a rate below 1 and processingFailed for a step of 0, a chunk size below 1 or above the
    // segmentation window (a negative step makes no chunk). A chunk's failure ends the call; what the speaker
    // database learned from earlier chunks stays.
    DiarizationResult performCompleteDiarization(std::span<const float> samples, int sampleRate = 16000,
                                                 double atTime = 0);

    // One chunk through segmentation, embeddings, speaker assignment and segment extraction.
    ChunkResult processDiarizationChunk(std::span<const float> chunk, const MLModel& segmentationModel,
                                        std::int64_t chunkSize, std::vector<float>& chunkBuffer, double timeOffset);
    // Resized to the chunk size when it differs, zeroed, the chunk's first samples copied in.
    static void fillChunkBuffer(std::span<const float> chunk, std::int64_t chunkSize, std::vector<float>& chunkBuffer);
    // Frames in which each slot is active, by slot.
    static std::vector<float> speakerActivities(const std::vector<std::vector<float>>& activity);
    // Runs of each slot's activity as segments of its assigned speaker, ordered by start (stable).
    std::vector<TimedSpeakerSegment> createTimedSegments(const std::vector<std::vector<float>>& activity,
                                                         const std::vector<std::vector<float>>& embeddings,
                                                         const std::vector<std::string>& speakerIds,
                                                         const std::vector<float>& activityTotals,
                                                         double timeOffset) const;

private:
    AppLogger logger_{"Diarizer"};
    DiarizerConfig config_;
    std::optional<DiarizerModels> models_;
    SegmentationProcessor segmentationProcessor_;
    std::shared_ptr<EmbeddingExtractor> embeddingExtractor_;
    AudioValidation audioValidation_;
    ANEMemoryOptimizer memoryOptimizer_;
    SpeakerManager speakerManager_;
};

} // namespace murmurik
