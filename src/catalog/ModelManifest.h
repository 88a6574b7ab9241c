#pragma once

#include "catalog/Attribution.h"
#include "catalog/LicenseRef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane {

// One downloadable model of the shipped manifest.
struct ManifestModel {
    std::string id;
    std::string displayName;
    // "stt" or "polish"; other types are kept but not catalogued.
    std::string type;
    std::string runtime;
    std::string version;
    std::int64_t sizeBytes = 0;
    std::int64_t ramEstimateBytes = 0;
    // Hexadecimal SHA-256 of the file; without it a download is never installed.
    std::optional<std::string> sha256;
    std::optional<std::string> downloadURL;
    std::vector<std::string> supportedLanguages;
    std::optional<std::string> quantization;
    bool usesThinkingPrefill = false;
    std::int64_t recommendedMinRAMBytes = 0;
    LicenseRef license;
    Attribution attribution;

    friend bool operator==(const ManifestModel&, const ManifestModel&) = default;
};

// The shipped list of downloadable models, in file order.
struct ModelManifest {
    std::vector<ManifestModel> models;

    // Strict decoding: any missing required key or mistyped value refuses the
    // whole manifest (no partial list).
    static std::optional<ModelManifest> decode(std::string_view json);

    // The first model with exactly this id.
    const ManifestModel* model(std::string_view id) const;

    friend bool operator==(const ModelManifest&, const ModelManifest&) = default;
};

} // namespace parlane
