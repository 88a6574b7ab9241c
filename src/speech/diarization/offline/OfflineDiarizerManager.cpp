/*
 * Runs offline speaker diarization over a whole recording. Models come either from initialize or
 * from prepareModels, which loads them from a folder. If that load fails, prepareModels deletes
 * the repository folder and loads once more, then pushes one zero-filled window through
 * segmentation and the embedding stack. Each process call validates the configuration and loads
 * models on demand. It then runs segmentation and embedding extraction on two threads that meet
 * through an AsyncStream of segmentation chunks. After both threads join, it clusters the
 * embeddings, rebuilds per-speaker segments and a speaker database, optionally exports the
 * embeddings as JSON, and returns timings per stage.
 */
#include "speech/diarization/offline/OfflineDiarizerManager.h"

#include "speech/common/AsyncStream.h"
#include "speech/common/Elapsed.h"
#include "speech/common/ZeroCopyDiarizerFeatureProvider.h"
#include "speech/diarization/clustering/OfflineSpeakerClustering.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/OfflineReconstruction.h"
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"
#include "speech/diarization/offline/SaturatingCast.h"
#include "speech/recognizer/ArrayAudioSampleSource.h"
#include "speech/recognizer/AudioConverter.h"
#include "speech/recognizer/StreamingAudioSourceFactory.h"
#include "platform/files/FileOps.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace murmurik {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Folder below the models directory that removeCachedRepository deletes; loadPLDAParameters also
// searches a folder of this name.
const char* repositoryFolder = "speaker-diarization-coreml";

// JSON would write a NaN or an infinity as null; such a file would claim numbers it lacks.
double finite(double value)
{
    // Returns the value unchanged so it can wrap every number of the export. Throwing here happens
    // before dump and write, so a rejected export leaves any file at the path as it was.
    if (!std::isfinite(value))
        throw std::domain_error("Unable to encode the embeddings: a number is not finite (NaN or infinity)");
    return value;
}

} // namespace

// No models are loaded here; they arrive through initialize, prepareModels or the first process
// call.
OfflineDiarizerManager::OfflineDiarizerManager(fs::path modelsDirectory, OfflineDiarizerConfig config)
    : logger_("OfflineDiarizer"), config_(std::move(config)), modelsDirectory_(std::move(modelsDirectory))
{
}

void OfflineDiarizerManager::initialize(OfflineDiarizerModels models)
{
    // Replaces any held models outright; unlike prepareModels it runs no warm-up.
    models_ = std::move(models);
    logger_.info("Offline diarizer models initialized");
}

void OfflineDiarizerManager::removeCachedRepository(const fs::path& directory)
{
    const auto folder = directory / repositoryFolder;
    // symlink_status does not follow links, so a dangling symlink still counts as present;
    // remove_all then deletes the link itself rather than its target.
    if (fs::exists(fs::symlink_status(folder)))
        fs::remove_all(folder);
}

void OfflineDiarizerManager::prepareModels(const std::optional<fs::path>& directory,
                                           const std::optional<MLModelConfiguration>& configuration,
                                           bool forceRedownload)
{
    // Held models are kept only without force; a forced call reloads even when models are held.
    if (!forceRedownload && models_) {
        logger_.debug("Offline diarizer models already prepared; skipping load");
        return;
    }
    // Normalised lexically, so for example "models/../cache" becomes "cache"; nothing on disk is
    // consulted.
    const fs::path folder = directory.value_or(modelsDirectory_).lexically_normal();
    if (forceRedownload) {
        try {
            removeCachedRepository(folder);
        } catch (const std::exception& error) {
            // A failed purge is only logged, and the load below still runs against whatever
            // remains in the folder.
            logger_.warning(std::string("Failed to purge diarizer cache during forced reload: ") + error.what());
        }
    }
    try {
        auto loaded = OfflineDiarizerModels::load(folder, configuration);
        // Stored before prewarm. Each prewarm stage catches its own std::exception, so a warm-up
        // problem never triggers the fallback.
        models_ = loaded;
        logger_.info("Offline diarizer models initialized");
        prewarm(loaded);
        logger_.info("Offline diarizer models loaded from " + folder.string());
        return;
    } catch (const std::exception& error) {
        // Not rethrown: a first failure falls through to the delete-and-load fallback.
        logger_.error(std::string("Initial offline diarizer model load failed: ") + error.what());
    }
    logger_.info("Attempting fallback download and compilation");
    try {
        // Deleting the repository folder makes the second load start from an empty folder instead
        // of reusing what just failed.
        removeCachedRepository(folder);
    } catch (const std::exception& error) {
        logger_.warning(std::string("Failed to remove cached diarizer repo before fallback: ") + error.what());
    }
    try {
        auto loaded = OfflineDiarizerModels::load(folder, configuration);
        models_ = loaded;
        logger_.info("Offline diarizer models initialized");
        prewarm(loaded);
        logger_.info(fmt::format("Fallback download + compile completed in {:.2f}s at {}", loaded.compilationDuration,
                                 folder.string()));
    } catch (const std::exception& error) {
        logger_.error(std::string("Fallback offline diarizer model load failed: ") + error.what());
        // Only this second failure reaches the caller. When models were already held, as in a
        // forced reload, models_ still holds them afterwards.
        throw;
    }
}

std::int64_t OfflineDiarizerManager::warmUpSamples() const
{
    // Window seconds times sample rate, saturated to int64 and floored at 0; for example, 10 s at
    // 16000 Hz gives 160000 samples.
    return std::max<std::int64_t>(0,
                                  saturatingInt64(config_.windowDuration() *
                                                  static_cast<double>(config_.sampleRate())));
}

void OfflineDiarizerManager::prewarm(const OfflineDiarizerModels& models) const
{
    // The two warm-ups are independent: a skipped segmentation warm-up does not prevent the
    // embedding one.
    prewarmSegmentation(models);
    prewarmEmbeddingStack(models);
}

void OfflineDiarizerManager::prewarmSegmentation(const OfflineDiarizerModels& models) const
{
    const auto started = Clock::now();
    try {
        // One window-length input of shape 1×1×warmUpSamples fed as `audio`; the prediction's
        // output is discarded.
        const auto audio = MLMultiArray::make({1, 1, warmUpSamples()}, MLMultiArrayDataType::float32);
        const ZeroCopyDiarizerFeatureProvider input({{"audio", MLFeatureValue(audio)}});
        models.segmentationModel.prediction(input, MLPredictionOptions{});
        logger_.debug(fmt::format("Segmentation model prewarmed in {:.3f}s", secondsSince(started)));
    } catch (const std::exception& error) {
        logger_.debug(std::string("Segmentation prewarm skipped: ") + error.what());
    }
}

void OfflineDiarizerManager::prewarmEmbeddingStack(const OfflineDiarizerModels& models) const
{
    const auto started = Clock::now();
    try {
        const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
                                                  PLDATransform(models.pldaRhoModel, models.pldaPsi), config_);
        // A minimal one-chunk segmentation built inline, with its duration kept at no less than
        // 0.001 s, so that the extractor makes one pass over a zero-filled window.
        const SegmentationOutput silence{
            {FrameRows(1, 1, 0.0f)}, {FrameRows(1, 1, 1.0f)}, 1, 1, 1, {0.0}, std::max(config_.windowDuration(), 0.001)};
        extractor.extractEmbeddings(std::vector<float>(static_cast<std::size_t>(warmUpSamples()), 0.0f), silence);
        logger_.debug(fmt::format("Embedding stack prewarmed in {:.3f}s", secondsSince(started)));
    } catch (const std::exception& error) {
        logger_.debug(std::string("Embedding prewarm skipped: ") + error.what());
    }
}

DiarizationResult OfflineDiarizerManager::process(std::vector<float> audio)
{
    // In-memory samples involve no loading, so the loading time reported is 0.
    const ArrayAudioSampleSource source(std::move(audio));
    return process(source, 0.0);
}

DiarizationResult OfflineDiarizerManager::process(const fs::path& file)
{
    const StreamingAudioSourceFactory factory;
    // loadSeconds becomes the audio-loading entry of the returned timings.
    auto [source, loadSeconds] = factory.makeDiskBackedSource(file, static_cast<double>(config_.sampleRate()));
    try {
        auto result = process(source, loadSeconds);
        // The temporary sample file is cleaned up on success and before any exception is rethrown.
        source.cleanup();
        return result;
    } catch (...) {
        source.cleanup();
        throw;
    }
}

DiarizationResult OfflineDiarizerManager::process(const StreamingAudioSampleSource& audioSource,
                                                  double audioLoadingSeconds)
{
    // An invalid configuration throws here, before any model is loaded.
    config_.validate();
    // Loads lazily with the default folder. The second check covers a prepareModels that returned
    // without leaving models.
    if (!models_)
        prepareModels();
    if (!models_)
        throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    // Local copies that the thread lambdas capture by reference; model copies share their handles.
    const OfflineDiarizerModels models = *models_;
    const OfflineDiarizerConfig config = config_;
    const auto runStart = Clock::now();

    // The segmentation thread writes chunks through `continuation` and the embedding thread reads
    // them through `stream`.
    auto [stream, continuation] = AsyncStream<SegmentationChunk>::makeStream();
    SegmentationOutput segmentation;
    double segmentationSeconds = 0;
    std::exception_ptr segmentationError;
    std::vector<TimedEmbedding> embeddings;
    double embeddingSeconds = 0;
    std::exception_ptr embeddingError;
    {
        // The embedding thread owns the stream's reading end: once it is gone, for whatever reason,
        // the segmentation's handler learns that nobody reads and stops delivering.
        auto embed = [&, reader = std::move(stream)](std::stop_token stop) mutable {
            try {
                const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
                                                          PLDATransform(models.pldaRhoModel, models.pldaPsi), config);
                const auto started = Clock::now();
                // Consumes chunks as segmentation yields them and honours the jthread's stop
                // token.
                embeddings = extractor.extractEmbeddings(audioSource, reader, stop);
                embeddingSeconds = secondsSince(started);
            } catch (...) {
                embeddingError = std::current_exception();
            }
            // Moved into a local so the reading end is destroyed when the thread body ends, not
            // later when the jthread and its stored callable are destroyed.
            auto finished = std::move(reader);
        };
        auto segment = [&](std::stop_token stop) {
            try {
                const OfflineSegmentationProcessor processor;
                const auto started = Clock::now();
                segmentation = processor.segment(
                    audioSource, models.segmentationModel, config,
                    [&](const SegmentationChunk& chunk) { return !continuation.yield(chunk); }, stop);
                segmentationSeconds = secondsSince(started);
                // Finishing lets the reader see the end of the stream once every chunk is
                // delivered.
                continuation.finish();
            } catch (...) {
                segmentationError = std::current_exception();
                // Passes the exception to the reader so that extraction ends instead of waiting
                // for more chunks.
                continuation.finish(segmentationError);
            }
        };
        // Declared empty so that, when the second start throws, the first jthread's destructor
        // requests a stop and joins as the block unwinds.
        std::jthread embeddingThread;
        std::jthread segmentationThread;
        try {
            embeddingThread = std::jthread(std::move(embed));
            segmentationThread = std::jthread(segment);
        } catch (const std::system_error& error) {
            // No thread for a stage (a thread limit): a stage already running is stopped and joined as the
            // block ends.
            throw OfflineDiarizationError::processingFailed(error.what());
        }
        // Segmentation is joined first. Only on its failure is the embedding thread asked to stop;
        // otherwise it drains the remaining chunks.
        segmentationThread.join();
        if (segmentationError)
            embeddingThread.request_stop();
        embeddingThread.join();
    }
    // When both stages failed, the segmentation error is the one thrown.
    if (segmentationError)
        std::rethrow_exception(segmentationError);
    if (embeddingError)
        std::rethrow_exception(embeddingError);

    logger_.debug("Segmentation completed in " + shortestDecimal(segmentationSeconds) + "s (async)");
    logger_.debug("Embedding extraction produced " + std::to_string(embeddings.size()) + " vectors in " +
                  shortestDecimal(embeddingSeconds) + "s (async)");
    // No embeddings means nothing to cluster, so the run ends before clustering.
    if (embeddings.empty())
        throw OfflineDiarizationError::noSpeechDetected();

    const auto clustering = OfflineSpeakerClustering::cluster(embeddings, segmentation, config, models.pldaRhoModel,
                                                              models.pldaPsi, logger_);
    const OfflineReconstruction reconstruction(config);
    auto segments = reconstruction.reconstruct(segmentation, clustering.speakerClusterMap, clustering.centroids);
    auto database = OfflineReconstruction::buildSpeakerDatabase(segments);
    // Exports only when a path is configured. An export failure throws, and the run then returns
    // no result.
    if (const auto& path = config.embeddingExportPath())
        exportEmbeddings(embeddings, clustering.assignments, *path);

    const double total = secondsSince(runStart);
    // The two stages overlap in time, so their sum can exceed the total; hence the floor at 0. For
    // example, a 12.0 s total minus 5.0 s segmentation, 4.0 s embedding and 1.5 s clustering
    // leaves 1.5 s.
    const double postProcessing = std::max(0.0, total - segmentationSeconds - embeddingSeconds - clustering.seconds);
    return {std::move(segments), std::move(database),
            PipelineTimings(models.compilationDuration, audioLoadingSeconds, segmentationSeconds, embeddingSeconds,
                            clustering.seconds, postProcessing)};
}

void OfflineDiarizerManager::exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                                              const std::vector<int>& assignments, const std::string& path) const
{
    nlohmann::json payloads = nlohmann::json::array();
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const auto& e = embeddings[i];
        nlohmann::json embedding256 = nlohmann::json::array();
        for (const float v : e.embedding256)
            embedding256.push_back(finite(v));
        nlohmann::json rho128 = nlohmann::json::array();
        for (const double v : e.rho128)
            rho128.push_back(finite(v));
        payloads.push_back({{"chunkIndex", e.chunkIndex},
                            {"speakerIndex", e.speakerIndex},
                            {"startFrame", e.startFrame},
                            {"endFrame", e.endFrame},
                            {"startTime", finite(e.startTime)},
                            {"endTime", finite(e.endTime)},
                            {"embedding256", std::move(embedding256)},
                            {"rho128", std::move(rho128)},
                            {"cluster", i < assignments.size() ? assignments[i] : -1}});
    }
    // The whole array is serialized compactly before anything touches the file.
    const auto bytes = payloads.dump();
    try {
        parlane::platform::writeFileAtomically(path, bytes);
    } catch (const fs::filesystem_error& error) {
        // Rethrown with this message and the path, keeping the original error code.
        throw fs::filesystem_error("Cannot write the embedding export", fs::path(path), error.code());
    }
    logger_.info("Exported " + std::to_string(embeddings.size()) + " embeddings to " + path);
}

} // namespace murmurik
