#pragma once
// The model-hub client's own failures, each with its user text.

#include <stdexcept>
#include <string>

namespace murmurik {

class HuggingFaceDownloadError : public std::runtime_error {
public:
    enum class Kind { rateLimited, downloadFailed, modelNotFound, invalidResponse };

    static HuggingFaceDownloadError rateLimited(int statusCode, std::string message);
    // `underlying` is the localized description of the error that made the download fail.
    static HuggingFaceDownloadError downloadFailed(std::string path, const std::string& underlying);
    static HuggingFaceDownloadError modelNotFound(std::string path);
    static HuggingFaceDownloadError invalidResponse();

    Kind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    const std::string& message() const { return message_; }
    const std::string& path() const { return path_; }

private:
    HuggingFaceDownloadError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

    Kind kind_;
    int statusCode_ = 0;
    std::string message_;
    std::string path_;
};

} // namespace murmurik
