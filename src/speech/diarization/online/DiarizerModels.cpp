/*
 * Loads the segmentation and embedding models, either through the hub loader or straight from two
 * local folders. The hub path works out a base directory from the folder, hands the loader the
 * required names and the compute units, retries once through DownloadUtils, then picks both models
 * out of the returned map by file name. Both paths time themselves from just before loading and
 * return the elapsed seconds with the models.
 */
#include "speech/diarization/online/DiarizerModels.h"

#include "speech/common/DiarizerError.h"
#include "speech/common/Elapsed.h"
#include "speech/common/SystemInfoReporter.h"
#include "speech/recognizer/DownloadUtils.h"

#include <chrono>
#include <cstdlib>

namespace murmurik {

namespace fs = std::filesystem;

namespace {

// A trailing separator leaves an empty filename, so it is dropped first. That way
// "Models/speaker-diarization-coreml/" and "Models/speaker-diarization-coreml" both give "Models".
fs::path baseOf(fs::path folder)
{
    if (!folder.has_filename() && folder.has_parent_path())
        folder = folder.parent_path();
    return folder.parent_path();
}

} // namespace

MLModel loadCoreMLModel(const fs::path& folder, const MLModelConfiguration& configuration)
{
    return MLModel::load(folder, configuration);
}

const AppLogger& DiarizerModels::logger()
{
    // A function-local static, built once on the first call and shared by every later call.
    static const AppLogger instance("DiarizerModels");
    return instance;
}

const ModelNames::NameSet& DiarizerModels::requiredModelNames()
{
    return ModelNames::Diarizer::requiredModels();
}

fs::path DiarizerModels::defaultModelsDirectory(const parlane::platform::Library& library)
{
    return library.applicationSupport() / "Murmurik" / "Models" / std::string(folderName(Repo::diarizer));
}

MLModelConfiguration DiarizerModels::defaultConfiguration()
{
    const bool ci = std::getenv("CI") != nullptr;
    return {ci ? MLComputeUnits::cpuAndNeuralEngine : MLComputeUnits::all, true};
}

DiarizerModels DiarizerModels::download(const fs::path& folder,
                                        const std::optional<MLModelConfiguration>& configuration,
                                        const DiarizationModelLoader& loader, std::stop_token stop)
{
    logger().info("Checking for diarizer models...");
    const auto started = std::chrono::steady_clock::now();
    const fs::path base = baseOf(folder);
    // value_or evaluates defaultConfiguration() even when a configuration is given, so the
    // environment is read on every call. Only the units are kept.
    const MLComputeUnits units = configuration.value_or(defaultConfiguration()).computeUnits;
    const auto& required = requiredModelNames();
    // The loader gets the names in the set's iteration order.
    const std::vector<std::string> names(required.begin(), required.end());
    const auto load = loaderOrDefault(loader);

    SystemInfoReporter::shared().logOnce(DownloadUtils::logger());
    // The lambda captures by reference, so a retry repeats the identical load call with the same
    // base, units and stop token.
    auto models = DownloadUtils::retryOnce(DownloadUtils::logger(), Repo::diarizer, base, [&] {
        return load(Repo::diarizer, names, base, units, std::nullopt, stop);
    });
    // Models are looked up by file name; any other entries the loader returned are discarded with
    // the map.
    const auto segmentation = models.find(std::string(ModelNames::Diarizer::segmentationFile));
    const auto embedding = models.find(std::string(ModelNames::Diarizer::embeddingFile));
    if (segmentation == models.end() || embedding == models.end())
        throw DiarizerError::modelDownloadFailed();
    // The elapsed time covers the whole download and load, including a retry.
    return {std::move(segmentation->second), std::move(embedding->second), secondsSince(started)};
}

DiarizerModels DiarizerModels::downloadIfNeeded(const fs::path& folder,
                                                const std::optional<MLModelConfiguration>& configuration,
                                                const DiarizationModelLoader& loader, std::stop_token stop)
{
    // Takes exactly the same path as download, with no check of its own for models already on
    // disk.
    return download(folder, configuration, loader, std::move(stop));
}

DiarizerModels DiarizerModels::load(const fs::path& folder, const std::optional<MLModelConfiguration>& configuration,
                                    const DiarizationModelLoader& loader, std::stop_token stop)
{
    return download(folder, configuration, loader, std::move(stop));
}

DiarizerModels DiarizerModels::load(const fs::path& localSegmentationModel, const fs::path& localEmbeddingModel,
                                    const std::optional<MLModelConfiguration>& configuration)
{
    logger().info("Loading predownloaded models");
    const auto resolved = configuration.value_or(defaultConfiguration());
    const auto started = std::chrono::steady_clock::now();
    // Segmentation loads first; if it throws, the embedding folder is never opened and the
    // platform error reaches the caller.
    auto segmentation = loadCoreMLModel(localSegmentationModel, resolved);
    auto embedding = loadCoreMLModel(localEmbeddingModel, resolved);
    return {std::move(segmentation), std::move(embedding), secondsSince(started)};
}

} // namespace murmurik
