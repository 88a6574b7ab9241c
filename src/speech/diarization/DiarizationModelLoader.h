#pragma once
// What the voice-activity and diarization models need of the hub downloader: load the named models of a
// repository below a models directory, fetching the repository first when it is incomplete. Shaped like
// DownloadUtils::loadModels, which is the default; tests hand in doubles.
#include "speech/common/CoreML.h"
#include "speech/common/Repo.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace murmurik {

using DiarizationModelLoader =
    std::function<std::map<std::string, MLModel>(Repo repo, const std::vector<std::string>& modelNames,
                                                 const std::filesystem::path& directory, MLComputeUnits computeUnits,
                                                 const std::optional<std::string>& variant, std::stop_token stop)>;

// The loader itself when it is set, else DownloadUtils::loadModels.
DiarizationModelLoader loaderOrDefault(const DiarizationModelLoader& loader);

} // namespace murmurik
