#pragma once
// Where a caller keeps the two online models, for instance to load them from local folders.
#include <filesystem>

namespace murmurik {

struct ModelPaths {
    std::filesystem::path segmentationPath;
    std::filesystem::path embeddingPath;
};

} // namespace murmurik
