#pragma once
// Loads ".mlmodelc" folders. This platform has no runtime for compiled Core ML
// models: a folder loads only when it holds "coremldata.bin" and our descriptor
// naming a model implementation registered in this process.
#include "platform/coreml/MLModel.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace parlane::platform {

class MLModelLoader {
public:
    static constexpr const char* compiledDataFileName = "coremldata.bin";
    // {"implementation": "<registered name>", "parameters": {...}}
    static constexpr const char* descriptorFileName = "parlane-model.json";

    // Throws DomainError with a text naming what is wrong.
    static MLModel load(const std::filesystem::path& folder, const MLModelConfiguration& configuration);
};

} // namespace parlane::platform
