/*
 * Splits a recording into fixed chunks and zero-pads each into a reused buffer. Each chunk is
 * segmented, its overlap-free per-slot masks go to embedding extraction, and each qualifying slot
 * is assigned a speaker through speakerManager_. Each slot's runs of activity then become timed
 * segments. speakerManager_ keeps its speakers across chunks and calls, so a speaker found in one
 * chunk can be matched in later ones. initialize must run before performCompleteDiarization.
 */
#include "speech/diarization/online/DiarizerManager.h"

#include "speech/common/DiarizerError.h"
#include "speech/common/Elapsed.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace murmurik {

namespace {

using Clock = std::chrono::steady_clock;

// Frames whose slot values sum to this or more (overlapped speech) stay out of every mask.
constexpr float overlapLimit = 2.0f;
// A slot counts as speaking in a frame when it is above strongActivity, or above weakActivity when
// another slot is above strongActivity. qualityNorm is the embedding norm at which a segment's
// quality factor reaches 1.
constexpr float strongActivity = 0.3f;
constexpr float weakActivity = 0.15f;
constexpr float qualityNorm = 10.0f;

} // namespace

// With the default threshold of 0.7, the speaker manager gets 0.84 and 0.56.
DiarizerManager::DiarizerManager(DiarizerConfig config)
    : config_(config), speakerManager_(config.clusteringThreshold * 1.2f, config.clusteringThreshold * 0.8f,
                                       config.minSpeechDuration, config.minEmbeddingUpdateDuration)
{
}

void DiarizerManager::initialize(DiarizerModels models)
{
    logger_.info("Initializing diarization system");
    // Reads models.embeddingModel before models is moved into models_ below.
    embeddingExtractor_ = std::make_shared<EmbeddingExtractor>(models.embeddingModel);
    logger_.info("EmbeddingExtractor initialized with embedding model");
    models_ = std::move(models);
}

void DiarizerManager::cleanup()
{
    // Only the models are dropped; embeddingExtractor_ and the speakers remain, and
    // performCompleteDiarization throws notInitialized until initialize runs again.
    models_.reset();
    logger_.info("Diarization resources cleaned up");
}

MLModel DiarizerManager::segmentationModel() const
{
    return models_ ? models_->segmentationModel : MLModel{};
}

bool DiarizerManager::validateEmbedding(std::span<const float> embedding) const
{
    return audioValidation_.validateEmbedding(embedding);
}

AudioValidationResult DiarizerManager::validateAudio(std::span<const float> samples) const
{
    return audioValidation_.validateAudio(samples);
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers)
{
    // Known speakers go into the same manager that chunk assignment matches against.
    speakerManager_.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

DiarizationResult DiarizerManager::performCompleteDiarization(std::span<const float> samples, int sampleRate,
                                                              double atTime)
{
    if (!models_)
        throw DiarizerError::notInitialized();
    const auto& models = *models_;
    const auto sampleCount = std::ssize(samples);

    // Whole seconds, halves away from zero; worked in double so that no setting can overflow the sizes.
    const double durationSeconds = std::round(static_cast<double>(config_.chunkDuration));
    const double overlapSeconds = std::round(static_cast<double>(config_.chunkOverlap));
    // At 16 kHz the defaults give chunkSamples = 10 × 16000 = 160000 and stepSamples = 160000. An
    // overlap of 2 s would give a 128000-sample step.
    const double chunkSamples = durationSeconds * sampleRate;
    const double stepSamples = chunkSamples - overlapSeconds * sampleRate;
    // These values stay as set for an empty recording or a negative step. Step -1 makes the loop
    // below run no chunk, so the result has no segments.
    std::int64_t chunkSize = 1;
    std::int64_t step = -1;
    if (sampleCount > 0) {
        if (sampleRate < 1)
            throw DiarizerError::invalidAudioData();
        // True only when stepSamples is zero or NaN. A negative step (overlap longer than the
        // chunk) does not throw; it yields an empty result instead.
        if (!(stepSamples > 0) && !(stepSamples < 0))
            throw DiarizerError::processingFailed(
                fmt::format("Chunk step must be positive: chunkDuration {} s, chunkOverlap {} s", durationSeconds,
                            overlapSeconds));
        if (stepSamples > 0) {
            if (chunkSamples > static_cast<double>(segmentationWindow))
                throw DiarizerError::processingFailed(
                    fmt::format("Chunk size {} exceeds the {}-sample segmentation window", chunkSamples,
                                segmentationWindow));
            // Catches a chunk that rounds to nothing while the step is still positive. For
            // example, chunkDuration 0 with chunkOverlap -1 gives chunkSamples 0 and stepSamples
            // 16000 at 16 kHz.
            if (!(chunkSamples >= 1))
                throw DiarizerError::processingFailed(
                    fmt::format("Chunk size must be positive: chunkDuration {} s", durationSeconds));
            chunkSize = static_cast<std::int64_t>(chunkSamples);
            // A step past the recording makes one chunk; keep it representable.
            step = static_cast<std::int64_t>(std::min(stepSamples, static_cast<double>(sampleCount)));
        }
    }

    // Allocated once and reused by every chunk; fillChunkBuffer resizes it only when chunkSize
    // differs.
    std::vector<float> chunkBuffer(static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 1)), 0.0f);
    std::vector<TimedSpeakerSegment> segments;
    double segmentationSeconds = 0;
    double embeddingSeconds = 0;
    double assignmentSeconds = 0;
    // With 250000 samples and 160000-sample chunks and steps, chunks start at 0 and 160000. The
    // second chunk holds 90000 samples and is zero-padded to chunkSize; at 16 kHz its offset is
    // atTime + 10 s.
    for (std::int64_t start = 0; step > 0 && start < sampleCount; start += step) {
        const auto length = std::min(chunkSize, sampleCount - start);
        const double offset = atTime + static_cast<double>(start) / static_cast<double>(sampleRate);
        auto chunk =
            processDiarizationChunk(samples.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length)),
                                    models.segmentationModel, chunkSize, chunkBuffer, offset);
        std::move(chunk.segments.begin(), chunk.segments.end(), std::back_inserter(segments));
        segmentationSeconds += chunk.segmentationSeconds;
        embeddingSeconds += chunk.embeddingSeconds;
        assignmentSeconds += chunk.assignmentSeconds;
    }
    const auto postStart = Clock::now();
    const double postProcessingSeconds = secondsSince(postStart);

    DiarizationResult result{std::move(segments), std::nullopt, std::nullopt};
    if (config_.debugMode) {
        std::map<std::string, std::vector<float>> database;
        // Keyed by speaker id; holds each speaker's current embedding as it stands at the end of
        // the pass.
        for (const auto& [id, speaker] : speakerManager_.getAllSpeakers())
            database.emplace(id, speaker->currentEmbedding);
        result.speakerDatabase = std::move(database);
        result.timings = PipelineTimings(models.compilationDuration, 0, segmentationSeconds, embeddingSeconds,
                                         assignmentSeconds, postProcessingSeconds);
    }
    return result;
}

void DiarizerManager::fillChunkBuffer(std::span<const float> chunk, std::int64_t chunkSize,
                                      std::vector<float>& chunkBuffer)
{
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 0));
    if (chunkBuffer.size() != size)
        chunkBuffer.assign(size, 0.0f);
    else
        std::fill(chunkBuffer.begin(), chunkBuffer.end(), 0.0f);
    // A short final chunk fills only the front of the buffer, and the rest stays zero from the
    // fill above. Input beyond size is dropped.
    const auto copied = std::min(size, chunk.size());
    std::memcpy(chunkBuffer.data(), chunk.data(), copied * sizeof(float));
}

std::vector<float> DiarizerManager::speakerActivities(const std::vector<std::vector<float>>& activity)
{
    // The slot count comes from the first frame, and extra values in longer rows are ignored. Each
    // total is the sum of that slot's activity over all frames.
    const std::size_t slots = activity.empty() ? 0 : activity.front().size();
    std::vector<float> totals(slots, 0.0f);
    for (const auto& frame : activity)
        for (std::size_t k = 0; k < slots && k < frame.size(); ++k)
            totals[k] += frame[k];
    return totals;
}

DiarizerManager::ChunkResult DiarizerManager::processDiarizationChunk(std::span<const float> chunk,
                                                                      const MLModel& segmentationModel,
                                                                      std::int64_t chunkSize,
                                                                      std::vector<float>& chunkBuffer,
                                                                      double timeOffset)
{
    ChunkResult result;
    const auto t0 = Clock::now();
    fillChunkBuffer(chunk, chunkSize, chunkBuffer);
    const std::span<const float> audio(chunkBuffer);
    // Segmentation always sees the full chunkSize buffer, padding included, and only the first
    // batch of its result is used.
    auto segmentation = segmentationProcessor_.getSegments(audio, segmentationModel, segmentationWindow);
    // A result without batches or frames has no slots: the chunk yields nothing, its times still count.
    const std::vector<std::vector<float>> noFrames;
    const auto& activity = segmentation.segments.empty() ? noFrames : segmentation.segments.front();
    result.segmentationSeconds = secondsSince(t0);

    const auto t1 = Clock::now();
    if (!embeddingExtractor_)
        throw DiarizerError::notInitialized();
    const std::size_t slots = activity.empty() ? 0 : activity.front().size();
    std::vector<std::vector<float>> masks(slots, std::vector<float>(activity.size(), 0.0f));
    for (std::size_t f = 0; f < activity.size(); ++f) {
        const auto& frame = activity[f];
        float sum = 0;
        for (const float value : frame)
            sum += value;
        // The negated test also skips a NaN sum. For example, frame [1, 1, 0] sums to 2 and is
        // left out of every mask.
        if (!(sum < overlapLimit))
            continue;
        for (std::size_t k = 0; k < slots && k < frame.size(); ++k)
            masks[k][f] = frame[k];
    }
    const auto embeddings = embeddingExtractor_->getEmbeddings(audio, masks, config_.minActiveFramesCount);
    result.embeddingSeconds = secondsSince(t1);

    const auto t2 = Clock::now();
    const auto totals = speakerActivities(activity);
    std::vector<std::string> speakerIds(slots);
    for (std::size_t k = 0; k < slots; ++k) {
        // A slot needs three things: a total strictly above minActiveFramesCount, an embedding at
        // its index, and that embedding passing validation. Otherwise its id stays empty and
        // createTimedSegments emits nothing for it.
        if (!(totals[k] > config_.minActiveFramesCount) || k >= embeddings.size() ||
            !audioValidation_.validateEmbedding(embeddings[k]))
            continue;
        // The activity total times the frame length approximates the slot's seconds of speech; a
        // slot fully active over 120 frames reports 120 × frameSeconds.
        const float speech = totals[k] * static_cast<float>(frameSeconds);
        if (const auto speaker = speakerManager_.assignSpeaker(embeddings[k], speech))
            speakerIds[k] = speaker->id();
    }
    result.assignmentSeconds = secondsSince(t2);

    result.segments = createTimedSegments(activity, embeddings, speakerIds, totals, timeOffset);
    return result;
}

std::vector<TimedSpeakerSegment> DiarizerManager::createTimedSegments(const std::vector<std::vector<float>>& activity,
                                                                      const std::vector<std::vector<float>>& embeddings,
                                                                      const std::vector<std::string>& speakerIds,
                                                                      const std::vector<float>& activityTotals,
                                                                      double timeOffset) const
{
    std::vector<TimedSpeakerSegment> segments;
    const auto frames = static_cast<std::int64_t>(activity.size());
    const std::size_t slots = activity.empty() ? 0 : activity.front().size();
    // Frame f starts at timeOffset plus f frame lengths. For an end frame b, timeOf(b) is the time
    // just after the last active frame.
    const auto timeOf = [&](std::int64_t frame) { return timeOffset + frameSeconds * static_cast<double>(frame); };

    for (std::size_t k = 0; k < slots && k < activityTotals.size(); ++k) {
        // A total exactly equal to the minimum passes here, but it was refused an id during
        // assignment, so close drops its runs.
        if (activityTotals[k] < config_.minActiveFramesCount)
            continue;
        const auto close = [&](std::int64_t a, std::int64_t b) {
            // close(a, b) takes a run from frame a up to, but not including, frame b. b is always
            // greater than a, because a run holds at least one frame.
            if (k >= speakerIds.size() || speakerIds[k].empty() || k >= embeddings.size())
                return;
            const double start = timeOf(a);
            const double end = timeOf(b);
            if (!(static_cast<float>(end - start) >= config_.minSpeechDuration))
                return;
            const auto& embedding = embeddings[k];
            float squares = 0;
            for (const float x : embedding)
                squares += x * x;
            const float quality =
                (activityTotals[k] / static_cast<float>(b - a)) * std::min(std::sqrt(squares) / qualityNorm, 1.0f);
            segments.emplace_back(speakerIds[k], embedding, static_cast<float>(start), static_cast<float>(end),
                                  quality);
        };
        bool open = false;
        std::int64_t runStart = 0;
        for (std::int64_t f = 0; f < frames; ++f) {
            const auto& frame = activity[static_cast<std::size_t>(f)];
            bool otherSpeaks = false;
            for (std::size_t j = 0; j < frame.size(); ++j)
                otherSpeaks = otherSpeaks || (j != k && frame[j] > strongActivity);
            // Another slot above 0.3 lowers this slot's bar to 0.15. In frame [0.2, 0.5] slot 0
            // counts as active, but in [0.2, 0.1] it does not.
            const float threshold = otherSpeaks ? weakActivity : strongActivity;
            const float value = k < frame.size() ? frame[k] : 0.0f;
            if (value > threshold) {
                if (!open) {
                    open = true;
                    runStart = f;
                }
            } else if (open) {
                close(runStart, f);
                open = false;
            }
        }
        // A run still open at the last frame closes at frames, so its end time is the chunk's end.
        if (open)
            close(runStart, frames);
    }
    // The stable sort keeps slot order among segments with equal start times.
    std::stable_sort(segments.begin(), segments.end(), [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) {
        return a.startTimeSeconds() < b.startTimeSeconds();
    });
    return segments;
}

} // namespace murmurik
