#pragma once
// The two online diarization models (pyannote segmentation, WeSpeaker embedding): located, fetched from the
// hub with one delete-and-retry, or loaded from local folders. Blocking calls.
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/common/ModelNames.h"
#include "speech/diarization/DiarizationModelLoader.h"

#include "platform/files/Library.h"

#include <filesystem>
#include <optional>
#include <stop_token>

namespace murmurik {

// The one place a compiled model folder becomes a model; the platform's error passes unchanged.
MLModel loadCoreMLModel(const std::filesystem::path& folder, const MLModelConfiguration& configuration);

struct DiarizerModels {
    MLModel segmentationModel;
    MLModel embeddingModel;
    // Seconds the operation that produced the value took.
    double compilationDuration = 0;

    static const AppLogger& logger();
    // "pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc".
    static const ModelNames::NameSet& requiredModelNames();
    // Application Support/Murmurik/Models/speaker-diarization-coreml below `library`; creates nothing.
    static std::filesystem::path defaultModelsDirectory(const parlane::platform::Library& library);
    // Low-precision GPU accumulation allowed; CPU and Neural Engine when "CI" is in the environment (any value),
    // else all units.
    static MLModelConfiguration defaultConfiguration();

    // The models always live in "speaker-diarization-coreml" beside `folder` (its parent is the base handed to
    // the loader); only the configuration's compute units are passed on. Fails with the loader's error after
    // one delete-and-retry, or with modelDownloadFailed when a model is missing from the loaded set.
    static DiarizerModels download(const std::filesystem::path& folder,
                                   const std::optional<MLModelConfiguration>& configuration = std::nullopt,
                                   const DiarizationModelLoader& loader = {}, std::stop_token stop = {});
    static DiarizerModels downloadIfNeeded(const std::filesystem::path& folder,
                                           const std::optional<MLModelConfiguration>& configuration = std::nullopt,
                                           const DiarizationModelLoader& loader = {}, std::stop_token stop = {});
    static DiarizerModels load(const std::filesystem::path& folder,
                               const std::optional<MLModelConfiguration>& configuration = std::nullopt,
                               const DiarizationModelLoader& loader = {}, std::stop_token stop = {});
    // From two local model folders: no existence check, download or retry.
    static DiarizerModels load(const std::filesystem::path& localSegmentationModel,
                               const std::filesystem::path& localEmbeddingModel,
                               const std::optional<MLModelConfiguration>& configuration = std::nullopt);
};

} // namespace murmurik
