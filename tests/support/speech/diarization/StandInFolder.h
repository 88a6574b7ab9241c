#pragma once
// Writes a stand-in's ".mlmodelc" folder into a repository folder (of a local models directory or the test hub's
// root), optionally without its "coremldata.bin", as a broken copy is.
#include "support/platform/coreml/ModelFolder.h"

#include <filesystem>
#include <string>

namespace parlane::testing {

inline void writeStandInFolder(const std::filesystem::path& repoFolder, const std::string& modelFile,
                               const std::string& implementation, bool withCompiledData)
{
    const auto folder = repoFolder / modelFile;
    writeModelFolder(folder, implementation);
    if (!withCompiledData)
        std::filesystem::remove(folder / platform::MLModelLoader::compiledDataFileName);
}

} // namespace parlane::testing
