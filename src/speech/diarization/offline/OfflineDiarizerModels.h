#pragma once
// The four models of offline diarization and the PLDA psi vector, loaded together.
// Copies share the model handles.
#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/diarization/DiarizationModelLoader.h"

#include "platform/files/Library.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace murmurik {

struct OfflineDiarizerModels {
    MLModel segmentationModel;
    MLModel fbankModel;
    MLModel embeddingModel;
    MLModel pldaRhoModel;
    std::vector<double> pldaPsi;
    // Seconds the whole load took: fetching, loading, reading the PLDA file.
    double compilationDuration = 0;

    static const AppLogger& logger();

    // Fetches what is missing of the diarizer repository's offline set below the directory (usually
    // defaultModelsDirectory()), loads the three full models with every compute unit and the filter bank
    // on the CPU, each group with one delete-and-retry, and reads psi. The configuration is not used:
    // each model has its own compute units.
    static OfflineDiarizerModels load(const std::filesystem::path& directory,
                                      const std::optional<MLModelConfiguration>& configuration = std::nullopt,
                                      const DiarizationModelLoader& loader = {}, std::stop_token stop = {});

    // Application Support/Murmurik/Models below `library`; creates nothing.
    static std::filesystem::path defaultModelsDirectory(const parlane::platform::Library& library);

    // psi from the first "plda-parameters.json" found in the directory, its repository folder or the
    // "speaker-diarization-offline" folder. Read and parse errors are passed on.
    static std::vector<double> loadPLDAParameters(const std::filesystem::path& directory);
};

} // namespace murmurik
