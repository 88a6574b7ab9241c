/*
 * Loads the offline diarization model set through a DiarizationModelLoader in two groups, each
 * under DownloadUtils::retryOnce. Segmentation, embedding and PLDA rho load with every compute
 * unit; the filter bank loads on the CPU alone. Each model must come back under its file name with
 * a non-empty handle, or loading throws modelNotLoaded with the model's display name. The PLDA psi
 * vector is then read from a JSON file as base64-encoded little-endian float32 values widened to
 * double, and the elapsed time of the whole load is stored as compilationDuration.
 */
#include "speech/diarization/offline/OfflineDiarizerModels.h"

#include "speech/common/ModelNames.h"
#include "speech/common/SystemInfoReporter.h"
#include "speech/diarization/offline/Base64.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/recognizer/DownloadUtils.h"
#include "platform/files/FileOps.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <system_error>

namespace murmurik {

namespace fs = std::filesystem;

namespace {

// Variant string handed to the loader with every group.
const std::string variant = "offline";

std::map<std::string, MLModel> loadGroup(const DiarizationModelLoader& load, const fs::path& directory,
                                         const std::vector<std::string>& names, MLComputeUnits units,
                                         std::stop_token stop)
{
    // The loader call is wrapped so that a failed group gets the single retry retryOnce provides
    // for the diarizer repository.
    return DownloadUtils::retryOnce(DownloadUtils::logger(), Repo::diarizer, directory,
                                    [&] { return load(Repo::diarizer, names, directory, units, variant, stop); });
}

MLModel take(const std::map<std::string, MLModel>& models, std::string_view file, std::string_view name)
{
    const auto found = models.find(std::string(file));
    // A missing entry and an empty handle are treated alike; the error names the model rather than
    // its file.
    if (found == models.end() || !found->second)
        throw OfflineDiarizationError::modelNotLoaded(std::string(name));
    return found->second;
}

std::string readWholeFile(const fs::path& file)
{
    std::error_code error;
    // readFile reports failure as an empty optional and fills `error`, whose code is carried into
    // the exception.
    auto content = parlane::platform::readFile(file, error);
    if (!content)
        throw fs::filesystem_error("Cannot read the PLDA parameters file", file, error);
    return std::move(*content);
}

} // namespace

const AppLogger& OfflineDiarizerModels::logger()
{
    // A function-local static, built once on first use; C++ makes that first initialization
    // thread-safe.
    static const AppLogger shared("OfflineDiarizerModels");
    return shared;
}

OfflineDiarizerModels OfflineDiarizerModels::load(const fs::path& folder, const std::optional<MLModelConfiguration>&,
                                                  const DiarizationModelLoader& loader, std::stop_token stop)
{
    namespace names = ModelNames::OfflineDiarizer;
    logger().info("Loading offline diarization models from " + folder.string());
    const auto start = std::chrono::steady_clock::now();
    const auto load = loaderOrDefault(loader);

    SystemInfoReporter::shared().logOnce(DownloadUtils::logger());
    const auto full = loadGroup(load, folder,
                                {std::string(names::segmentationFile), std::string(names::embeddingFile),
                                 std::string(names::pldaRhoFile)},
                                MLComputeUnits::all, stop);
    OfflineDiarizerModels models;
    models.segmentationModel = take(full, names::segmentationFile, names::segmentation);
    models.embeddingModel = take(full, names::embeddingFile, names::embedding);
    models.pldaRhoModel = take(full, names::pldaRhoFile, names::pldaRho);

    SystemInfoReporter::shared().logOnce(DownloadUtils::logger());
    // The filter bank loads as its own group because it needs different compute units from the
    // other three.
    const auto cpu = loadGroup(load, folder, {std::string(names::fbankFile)}, MLComputeUnits::cpuOnly, stop);
    models.fbankModel = take(cpu, names::fbankFile, names::fbank);

    models.pldaPsi = loadPLDAParameters(folder);
    // Measured after psi is read, so the reported duration includes the PLDA file as well as the
    // model loads.
    models.compilationDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger().info(fmt::format("Offline diarization models ready (compile: {:.3f}s, computeUnits: "
                              "segmentation/embedding/plda=.all, fbank=.cpuOnly)",
                              models.compilationDuration));
    return models;
}

fs::path OfflineDiarizerModels::defaultModelsDirectory(const parlane::platform::Library& library)
{
    return library.applicationSupport() / "Murmurik" / "Models";
}

std::vector<double> OfflineDiarizerModels::loadPLDAParameters(const fs::path& directory)
{
    // Order is priority: the first candidate that exists wins, even when a later one also exists.
    const fs::path candidates[] = {directory / "plda-parameters.json",
                                   directory / "speaker-diarization-coreml" / "plda-parameters.json",
                                   directory / "speaker-diarization-offline" / "plda-parameters.json"};
    const fs::path* found = nullptr;
    for (const auto& candidate : candidates) {
        std::error_code ignored;
        // The error code is ignored, so a path that cannot be checked counts as absent.
        if (fs::exists(candidate, ignored)) {
            found = &candidate;
            break;
        }
    }
    if (!found)
        throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + directory.string());

    // Malformed JSON makes nlohmann throw its parse error, which is passed on unchanged.
    const auto document = nlohmann::json::parse(readWholeFile(*found));
    const auto undecodable = [] {
        return OfflineDiarizationError::processingFailed("Failed to decode PLDA psi parameters");
    };
    // Each level of tensors.psi.data_base64 is checked for presence and type before it is read, so
    // a wrong layout gives the same decode error instead of a JSON exception.
    if (!document.is_object() || !document.contains("tensors") || !document["tensors"].is_object())
        throw undecodable();
    const auto& tensors = document["tensors"];
    if (!tensors.contains("psi") || !tensors["psi"].is_object())
        throw undecodable();
    const auto& psi = tensors["psi"];
    if (!psi.contains("data_base64") || !psi["data_base64"].is_string())
        throw undecodable();
    const auto bytes = decodeBase64IgnoringUnknown(psi["data_base64"].get_ref<const std::string&>());
    if (!bytes)
        throw undecodable();
    // Fewer than 4 bytes cannot hold a single float32 value.
    if (bytes->size() < 4)
        throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");

    // Trailing bytes beyond a multiple of 4 are dropped; for example, 10 bytes yield 2 values.
    std::vector<double> values(bytes->size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto* b = bytes->data() + 4 * i;
        // Assembled byte by byte as little-endian whatever the host's byte order, then
        // reinterpreted as a float through memcpy.
        const std::uint32_t bits =
            std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        values[i] = value;
    }
    return values;
}

} // namespace murmurik
