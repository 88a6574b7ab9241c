/*
 * Builds each error kind with its what() text and fills only the fields that kind carries: status
 * and raw message for rate limits, the path for download and not-found failures, and nothing more
 * for invalid responses.
 */
#include "speech/recognizer/HuggingFaceDownloadError.h"

namespace murmurik {

HuggingFaceDownloadError HuggingFaceDownloadError::rateLimited(int statusCode, std::string message)
{
    // message goes into the text before it is moved into message_, so this order must stay.
    HuggingFaceDownloadError error(Kind::rateLimited, "Hugging Face rate limit encountered: " + message);
    error.statusCode_ = statusCode;
    error.message_ = std::move(message);
    return error;
}

HuggingFaceDownloadError HuggingFaceDownloadError::downloadFailed(std::string path, const std::string& underlying)
{
    HuggingFaceDownloadError error(Kind::downloadFailed, "Failed to download " + path + ": " + underlying);
    error.path_ = std::move(path);
    return error;
}

HuggingFaceDownloadError HuggingFaceDownloadError::modelNotFound(std::string path)
{
    HuggingFaceDownloadError error(Kind::modelNotFound, "Model file not found: " + path);
    error.path_ = std::move(path);
    return error;
}

HuggingFaceDownloadError HuggingFaceDownloadError::invalidResponse()
{
    return HuggingFaceDownloadError(Kind::invalidResponse, "Received an invalid response from Hugging Face.");
}

} // namespace murmurik
