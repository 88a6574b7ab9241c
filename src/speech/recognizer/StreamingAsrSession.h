#pragma once
// Several live streams on one loaded model set: one streaming recognizer per audio
// source, started on the shared models, handed back when the source asks again.
// Calls are serialised; each runs alone.
#include "speech/common/AppLogger.h"
#include "speech/recognizer/AsrModels.h"
#include "speech/recognizer/StreamingAsrManager.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace murmurik {

class StreamingAsrSession {
public:
    using Streams = std::map<AudioSource, std::shared_ptr<StreamingAsrManager>>;

    // The loader fetches and loads the v3 set (StreamingAsrManager::defaultModelSetLoader, usually).
    explicit StreamingAsrSession(StreamingAsrManager::ModelSetLoader modelSetLoader);

    void initialize();
    // The source's recognizer, started on the session's models; an existing one is returned as it is.
    std::shared_ptr<StreamingAsrManager> createStream(AudioSource source,
                                                      StreamingAsrConfig config = StreamingAsrConfig::defaultConfig());
    std::shared_ptr<StreamingAsrManager> getStream(AudioSource source) const;
    // Forgets the source's recognizer without cancelling it.
    void removeStream(AudioSource source);
    Streams activeStreams() const;
    // Cancels every stream and forgets the models.
    void cleanup();

private:
    void initializeLocked();

    AppLogger logger_{"StreamingSession"};
    StreamingAsrManager::ModelSetLoader modelSetLoader_;
    mutable std::mutex mutex_;
    std::optional<AsrModels> loadedModels_;
    Streams streams_;
};

} // namespace murmurik
