/*
 * Keeps one recognizer per audio source on a single model set that is loaded lazily, and every
 * public call holds the one mutex for its whole run. createStream loads the models when they are
 * missing, then starts a manager and records it. getStream, activeStreams and removeStream only
 * read or edit the map. cleanup cancels each manager and then drops both the map and the models,
 * so the next createStream loads the models again.
 */
#include "speech/recognizer/StreamingAsrSession.h"

#include "speech/recognizer/StreamingAsrError.h"

namespace murmurik {

StreamingAsrSession::StreamingAsrSession(StreamingAsrManager::ModelSetLoader modelSetLoader)
    : modelSetLoader_(std::move(modelSetLoader))
{
    logger_.info("Created new StreamingAsrSession");
}

void StreamingAsrSession::initialize()
{
    std::lock_guard lock(mutex_);
    // initializeLocked expects the mutex to be held already; createStream calls it directly,
    // because locking this non-recursive mutex a second time would deadlock.
    initializeLocked();
}

void StreamingAsrSession::initializeLocked()
{
    if (loadedModels_) {
        logger_.info("Models already loaded, skipping initialization");
        return;
    }
    logger_.info("Loading ASR models for session...");
    loadedModels_ = modelSetLoader_();
    logger_.info("ASR models loaded successfully");
}

std::shared_ptr<StreamingAsrManager> StreamingAsrSession::createStream(AudioSource source, StreamingAsrConfig config)
{
    std::lock_guard lock(mutex_);
    const std::string name(toString(source));
    // A repeat request returns the running manager unchanged, so a config passed on the second
    // call is ignored.
    if (const auto found = streams_.find(source); found != streams_.end()) {
        logger_.warning("Stream already exists for source: " + name + ". Returning existing stream.");
        return found->second;
    }
    if (!loadedModels_)
        initializeLocked();
    // Fails the call rather than starting a manager with no models.
    if (!loadedModels_)
        throw StreamingAsrError::modelsNotLoaded();
    logger_.info("Creating new stream for source: " + name);
    auto manager = std::make_shared<StreamingAsrManager>(config, modelSetLoader_);
    manager->start(*loadedModels_, source);
    // The manager is recorded only after start returns, so a start that throws leaves no entry for
    // the source.
    streams_.emplace(source, manager);
    return manager;
}

std::shared_ptr<StreamingAsrManager> StreamingAsrSession::getStream(AudioSource source) const
{
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(source);
    return found == streams_.end() ? nullptr : found->second;
}

void StreamingAsrSession::removeStream(AudioSource source)
{
    std::lock_guard lock(mutex_);
    if (streams_.erase(source) > 0)
        logger_.info("Removed stream for source: " + std::string(toString(source)));
}

StreamingAsrSession::Streams StreamingAsrSession::activeStreams() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy of the map whose entries share ownership of the managers, so the caller can
    // keep iterating after the lock is released.
    return streams_;
}

void StreamingAsrSession::cleanup()
{
    std::lock_guard lock(mutex_);
    logger_.info("Cleaning up StreamingAsrSession...");
    for (const auto& [source, manager] : streams_) {
        manager->cancel();
        logger_.info("Cancelled stream for source: " + std::string(toString(source)));
    }
    streams_.clear();
    // Resetting the models here makes a later createStream run the loader again.
    loadedModels_.reset();
    logger_.info("StreamingAsrSession cleanup complete");
}

} // namespace murmurik
