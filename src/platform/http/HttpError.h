#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace parlane::platform {

// Failure kinds of a transfer, named after the URL error cases the system's callers distinguish.
enum class UrlErrorCode {
    unknown,
    cancelled,
    badURL,
    unsupportedURL,
    insecureConnectionRefused,
    cannotFindHost,
    cannotConnectToHost,
    timedOut,
    networkConnectionLost,
    notConnectedToInternet,
    httpTooManyRedirects,
    secureConnectionFailed,
    cannotWriteToFile,
    badServerResponse,
};

// The platform's description of each case.
std::string_view describe(UrlErrorCode code);

// A transfer that failed before a complete response arrived (no HTTP status is an error here).
class HttpError : public std::runtime_error {
public:
    explicit HttpError(UrlErrorCode code, std::string detail = {});

    UrlErrorCode code() const { return code_; }
    // libcurl's own words, for logs; what() gives the platform description.
    const std::string& detail() const { return detail_; }

private:
    UrlErrorCode code_;
    std::string detail_;
};

// Maps a libcurl result (and the socket errno it saw) to a URL error case.
UrlErrorCode urlErrorFromCurl(int curlCode, int osErrno);

} // namespace parlane::platform
