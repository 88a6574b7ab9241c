/*
 * Builds each AsrModelsError kind by putting a fixed prefix before the caller's text.
 * modelNotFound quotes the model name and appends the path, and modelCompilationFailed appends
 * advice to delete and re-download the models. These factories are the only way to create the
 * error, because its constructor is private.
 */
#include "speech/recognizer/AsrModelsError.h"

namespace murmurik {

AsrModelsError AsrModelsError::modelNotFound(const std::string& name, const std::filesystem::path& path)
{
    return AsrModelsError(Kind::modelNotFound, "ASR model '" + name + "' not found at: " + path.string());
}

AsrModelsError AsrModelsError::downloadFailed(const std::string& message)
{
    return AsrModelsError(Kind::downloadFailed, "Failed to download ASR models: " + message);
}

AsrModelsError AsrModelsError::loadingFailed(const std::string& message)
{
    return AsrModelsError(Kind::loadingFailed, "Failed to load ASR models: " + message);
}

AsrModelsError AsrModelsError::modelCompilationFailed(const std::string& message)
{
    return AsrModelsError(Kind::modelCompilationFailed,
                          "Failed to compile ASR models: " + message + ". Try deleting the models and re-downloading.");
}

} // namespace murmurik
