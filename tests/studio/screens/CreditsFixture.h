#pragma once
// Credits resources for tests: library records with every required key, written beside a model manifest.

#include "catalog/ManifestFixture.h"
#include "support/FileFixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace parlane::testing {

inline nlohmann::json manifestLibrary(const std::string& id, const std::string& spdx = "MIT",
                                      const std::string& textFile = "MIT")
{
    return {
        {"id", id},
        {"name", "Library " + id},
        {"summary", "What " + id + " does."},
        {"license",
         {{"spdxID", spdx},
          {"name", spdx + " License"},
          {"url", "https://licenses.test/" + spdx},
          {"textFile", textFile}}},
        {"attribution",
         {{"creator", "Maker of " + id},
          {"creatorURL", "https://makers.test"},
          {"source", id + "/" + id},
          {"sourceURL", "https://source.test/" + id},
          {"copyright", "Copyright (c) 2024 Maker of " + id},
          {"modified", false}}},
    };
}

inline void writeLibraries(const std::filesystem::path& folder, const std::vector<nlohmann::json>& libraries)
{
    // The folder is made first, so a missing path does not stop the write.
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // call returns.
    std::ofstream(folder / "libraries.json") << nlohmann::json{{"libraries", libraries}}.dump();
}

} // namespace parlane::testing
