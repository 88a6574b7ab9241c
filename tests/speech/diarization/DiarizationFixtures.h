#pragma once
// Reference values made by the generator scripts in diarization/fixtures/ (the tests only read them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace murmurik::testing {

inline std::filesystem::path diarizationFixture(const std::string& name)
{
    return std::filesystem::path(MURMURIK_DIARIZATION_FIXTURES) / name;
}

// A file of blocks "case <n>" followed by lines "<name> <numbers…>"; one map per block.
using ReferenceCase = std::map<std::string, std::vector<double>>;

inline std::vector<ReferenceCase> readReferenceCases(const std::string& name)
{
    std::ifstream in(diarizationFixture(name));
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::vector<ReferenceCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key.empty())
            continue;
        if (key == "case") {
            cases.emplace_back();
            continue;
        }
        if (cases.empty())
            cases.emplace_back();
        auto& values = cases.back()[key];
        std::string token;
        while (fields >> token)
            values.push_back(std::strtod(token.c_str(), nullptr));
    }
    return cases;
}

// A raw little-endian float64 file.
inline std::vector<double> readFloat64(const std::string& name)
{
    std::ifstream in(diarizationFixture(name), std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::vector<double> values;
    double v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))
        values.push_back(v);
    return values;
}

// Rows of the given width.
inline std::vector<std::vector<double>> asRows(const std::vector<double>& flat, std::size_t width)
{
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i + width <= flat.size(); i += width)
        rows.emplace_back(flat.begin() + std::ptrdiff_t(i), flat.begin() + std::ptrdiff_t(i + width));
    return rows;
}

inline std::vector<float> asFloats(const std::vector<double>& values)
{
    return {values.begin(), values.end()};
}

} // namespace murmurik::testing
