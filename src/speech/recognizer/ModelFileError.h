#pragma once
// A model folder on disk that is missing or unusable (the file errors of the model checks).

#include <filesystem>
#include <stdexcept>
#include <string>

namespace murmurik {

class ModelFileError : public std::runtime_error {
public:
    enum class Code { fileNoSuchFile, fileReadCorruptFile };

    ModelFileError(Code code, std::filesystem::path filePath, const std::string& description)
        : std::runtime_error(description), code_(code), filePath_(std::move(filePath))
    {
    }

    Code code() const { return code_; }
    const std::filesystem::path& filePath() const { return filePath_; }

private:
    Code code_;
    std::filesystem::path filePath_;
};

} // namespace murmurik
