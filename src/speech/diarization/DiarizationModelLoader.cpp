/*
 * Returns the caller's loader unchanged when it holds a target, since an empty std::function tests
 * false. Otherwise it returns a lambda that passes every argument on to DownloadUtils::loadModels.
 */
#include "speech/diarization/DiarizationModelLoader.h"

#include "speech/recognizer/DownloadUtils.h"

namespace murmurik {

DiarizationModelLoader loaderOrDefault(const DiarizationModelLoader& loader)
{
    if (loader)
        return loader;
    return [](Repo repo, const std::vector<std::string>& names, const std::filesystem::path& directory,
              MLComputeUnits units, const std::optional<std::string>& variant, std::stop_token stop) {
        return DownloadUtils::loadModels(repo, names, directory, units, variant, std::move(stop));
    };
}

} // namespace murmurik
