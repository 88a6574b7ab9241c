#pragma once
// Whole files for tests: read as bytes, written with their folders made.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace parlane::testing {

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace parlane::testing
