#pragma once
// Manifest documents for tests: every required key present, values plausible.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace parlane::testing {

inline nlohmann::json manifestModel(const std::string& id, const std::string& type = "polish")
{
    return {
        {"id", id},
        {"displayName", "Model " + id},
        {"type", type},
        {"runtime", "gguf"},
        {"version", "1"},
        {"sizeBytes", 2497280256},
        {"ramEstimateBytes", 3000000000},
        {"sha256", "ab"},
        {"downloadURL", "https://example.invalid/m.gguf"},
        {"supportedLanguages", {"en", "de"}},
        {"quantization", "Q4_K_M"},
        {"usesThinkingPrefill", true},
        {"recommendedMinRAMBytes", 17179869184},
        {"license",
         {{"spdxID", "Apache-2.0"}, {"name", "Apache License 2.0"}, {"url", "https://l"}, {"textFile", "t"}}},
        {"attribution",
         {{"creator", "C"}, {"source", "S"}, {"sourceURL", "https://s"}, {"copyright", "(c)"}, {"modified", false}}},
    };
}

// The shipped speech model: compiled for Core ML, so it runs only where a test says Core ML does.
inline nlohmann::json parakeetManifestModel()
{
    auto model = manifestModel("parakeet-tdt-0.6b-v3", "stt");
    model["displayName"] = "Parakeet TDT 0.6B v3";
    model["runtime"] = "coreml";
    return model;
}

inline void writeManifest(const std::filesystem::path& folder, const std::vector<nlohmann::json>& models)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.json") << nlohmann::json{{"models", models}}.dump();
}

} // namespace parlane::testing
