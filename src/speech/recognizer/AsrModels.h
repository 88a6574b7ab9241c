#pragma once
// The Parakeet model set: where a version's files live, fetching them through the hub downloader, loading the
// four models and the vocabulary. Blocking calls; each takes a cancel token.

#include "speech/common/AppLogger.h"
#include "speech/common/CoreML.h"
#include "speech/recognizer/AsrModelVersion.h"
#include "speech/recognizer/AsrModelsError.h"

#include "platform/files/Library.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace murmurik {

using Vocabulary = std::unordered_map<std::int64_t, std::string>;

struct AsrModels {
    MLModel encoder;
    MLModel preprocessor;
    MLModel decoder;
    MLModel joint;
    MLModelConfiguration configuration;
    Vocabulary vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    // What the set needs of the hub downloader: load the named models of a repository below `root`, fetching
    // the repository first when it is incomplete (DownloadUtils::loadModels by default).
    using ModelLoader =
        std::function<std::map<std::string, MLModel>(Repo repo, const std::vector<std::string>& modelNames,
                                                     const std::filesystem::path& root, MLComputeUnits computeUnits,
                                                     std::stop_token stop)>;

    static const AppLogger& logger();

    // Application Support/Murmurik/Models/<version folder> below `library`; creates nothing.
    static std::filesystem::path defaultCacheDirectory(const parlane::platform::Library& library,
                                                       AsrModelVersion version = AsrModelVersion::v3);
    // cpuAndNeuralEngine, low-precision GPU accumulation allowed.
    static MLModelConfiguration defaultConfiguration();
    // The same, but cpuOnly when the environment has "CI" (any value).
    static MLModelConfiguration environmentAwareConfiguration(bool allowLowPrecision);

    // The files are always those of the version's folder beside `folder` (its parent joined with the folder
    // name); the last component of `folder` itself is never used.
    static bool modelsExist(const std::filesystem::path& folder, AsrModelVersion version);
    // The version read from the path ("…-v2-coreml" gives v2, else v3).
    static bool modelsExist(const std::filesystem::path& folder);

    // Makes the set present and loadable; returns the target folder.
    static std::filesystem::path download(const std::filesystem::path& folder, bool force = false,
                                          AsrModelVersion version = AsrModelVersion::v3, std::stop_token stop = {},
                                          const ModelLoader& loader = {});
    static AsrModels load(const std::filesystem::path& folder,
                          const std::optional<MLModelConfiguration>& configuration = std::nullopt,
                          AsrModelVersion version = AsrModelVersion::v3, std::stop_token stop = {},
                          const ModelLoader& loader = {});
    static Vocabulary loadVocabulary(const std::filesystem::path& folder, AsrModelVersion version);
    // The table of a vocabulary file's text; nothing when the text is not a JSON object or array.
    static std::optional<Vocabulary> parseVocabulary(std::string_view json);

    // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", else "unknown(<raw number>)".
    static std::string computeUnitsName(MLComputeUnits units);
};

} // namespace murmurik
