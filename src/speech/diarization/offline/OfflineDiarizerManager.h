#pragma once
// Who spoke when in a whole recording: prepares the offline models (with one delete-and-fetch
// fallback and a warm-up), then runs segmentation and the embedding stage side by side on two
// threads joined by a stream of chunks, clusters the embeddings into speakers, rebuilds the
// segments per speaker and, when configured, exports the embeddings.
//
// A run cannot be cancelled by its caller: its two stage threads belong to the run, which stops
// them only when one of them fails, and joins both before it returns or throws.
// One manager serves one caller at a time.
#include "speech/common/AppLogger.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/OfflineDiarizerModels.h"
#include "speech/diarization/offline/TimedEmbedding.h"
#include "speech/diarization/online/DiarizationResult.h"
#include "speech/recognizer/StreamingAudioSampleSource.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmurik {

class OfflineDiarizerManager {
public:
    // Its models load from `modelsDirectory` (usually OfflineDiarizerModels::defaultModelsDirectory()) when no other
    // folder is given.
    explicit OfflineDiarizerManager(std::filesystem::path modelsDirectory,
                                    OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig());

    const OfflineDiarizerConfig& config() const { return config_; }
    const std::optional<OfflineDiarizerModels>& models() const { return models_; }
    const AppLogger& logger() const { return logger_; }

    // Takes these models, no warm-up.
    void initialize(OfflineDiarizerModels models);
    // Loads from the directory (default: the manager's models directory) unless
    // models are held and nothing is forced; a forced load deletes the repository folder first. A
    // failed load deletes it and loads once more, whose failure is the caller's. The configuration
    // is not used: every model has its own compute units.
    void prepareModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                       const std::optional<MLModelConfiguration>& configuration = std::nullopt,
                       bool forceRedownload = false);

    // Samples at the configured sample rate. Segmentation and embedding run on a thread each; when one cannot be
    // started (a thread limit) the run throws OfflineDiarizationError::processingFailed with the reason.
    DiarizationResult process(std::vector<float> audio);
    // An audio file, converted to a temporary sample file that is removed afterwards.
    DiarizationResult process(const std::filesystem::path& file);
    DiarizationResult process(const StreamingAudioSampleSource& audioSource, double audioLoadingSeconds);

    // The run's export step: one JSON object per embedding with its cluster (-1 past the assignments),
    // written in one go to the path, replacing a file there. A number that is not finite fails it
    // before anything is written.
    void exportEmbeddings(const std::vector<TimedEmbedding>& embeddings, const std::vector<int>& assignments,
                          const std::string& path) const;

private:
    void prewarm(const OfflineDiarizerModels& models) const;
    void prewarmSegmentation(const OfflineDiarizerModels& models) const;
    void prewarmEmbeddingStack(const OfflineDiarizerModels& models) const;
    static void removeCachedRepository(const std::filesystem::path& directory);
    std::int64_t warmUpSamples() const;

    AppLogger logger_;
    OfflineDiarizerConfig config_;
    std::filesystem::path modelsDirectory_;
    std::optional<OfflineDiarizerModels> models_;
};

} // namespace murmurik
