#pragma once
// Makes a loadable ".mlmodelc" folder for an implementation registered in this process: the compiled-data file the
// loader looks for and the descriptor naming the implementation and its parameters.
#include "platform/coreml/MLModelLoader.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace parlane::testing {

inline void writeModelFolder(const std::filesystem::path& folder, const std::string& implementation,
                             const nlohmann::json& parameters = nlohmann::json::object())
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / platform::MLModelLoader::compiledDataFileName, std::ios::binary) << "parlane";
    std::ofstream(folder / platform::MLModelLoader::descriptorFileName)
        << nlohmann::json{{"implementation", implementation}, {"parameters", parameters}}.dump(2);
}

} // namespace parlane::testing
