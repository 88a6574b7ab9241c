#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace parlane {

// A download failure of our own; what() is its user text.
class DownloadError : public std::runtime_error {
public:
    enum class Kind { httpError, sha256Mismatch, missingChecksum, fileNotFound, alreadyInstalled, badURL };

    explicit DownloadError(Kind kind);
    static DownloadError httpError(int statusCode);

    Kind kind() const { return kind_; }
    // The refused status, for httpError.
    std::optional<int> statusCode() const { return statusCode_; }

    // The user text of any failure of a download.
    static std::string message(const std::exception_ptr& error);

private:
    DownloadError(Kind kind, std::optional<int> statusCode);

    Kind kind_;
    std::optional<int> statusCode_;
};

// The user texts of the transfer failures that a caller words itself.
struct TransferFailureTexts {
    std::string_view offline;     // not connected
    std::string_view dropped;     // connection lost, timed out
    std::string_view unreachable; // host not found, cannot connect
    std::optional<std::string_view> cancelled;
};
// The text of a transfer failure; any other error gives its own description.
std::string transferFailureText(const std::exception_ptr& error, const TransferFailureTexts& texts);

// Starts a thread of a download. The system may have none to give (a process limit): that is a failure of the
// download, thrown as a system_error whose text says what could not start and why.
template <class Body>
std::thread startDownloadThread(Body&& body)
{
    try {
        return std::thread(std::forward<Body>(body));
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "cannot start a thread for the download");
    }
}

} // namespace parlane
