#pragma once

#include "platform/http/DownloadedFile.h"
#include "platform/http/HttpError.h"
#include "platform/http/HttpProxySettings.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform {

// What a session tells about one of its transfers.
struct HttpTaskInfo {
    std::uint64_t identifier = 0;
    bool running = false;
    std::uint64_t bytesReceived = 0; // body bytes of the final response so far
    std::string url;
};

// Callbacks of a streamed transfer, all on the calling thread. An exception thrown by one of them
// stops the transfer and comes out of `HttpSession::send` unchanged.
struct HttpTransferHandlers {
    // Once, with the head of the final response, before any of its body.
    std::function<void(const HttpResponse&)> onResponse;
    std::function<void(std::span<const char>)> onData;
    // Body bytes received so far and the announced length, after each piece.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> expected)> onProgress;
};

// A body saved to a temporary file; the response is returned whatever its status.
struct HttpDownload {
    HttpResponse response;
    DownloadedFile file;
};

struct HttpData {
    HttpResponse response;
    std::string body;
};

// GET transfers over libcurl. Blocking calls, safe to use from several threads at once; connections
// are reused between transfers. Every address (the first and each redirect) must pass UrlPolicy.
// A failed transfer throws HttpError; a stop request ends it at once with UrlErrorCode::cancelled.
class HttpSession {
public:
    static constexpr int maxRedirects = 16;

    explicit HttpSession(HttpProxySettings proxies = HttpProxySettings::none());
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    const HttpProxySettings& proxies() const { return proxies_; }

    HttpResponse send(const HttpRequest& request, const HttpTransferHandlers& handlers, std::stop_token stop = {});
    HttpData data(const HttpRequest& request, std::stop_token stop = {});
    // Streams the body into a new temporary file inside `folder` (which must exist), named with
    // temporaryFilePrefix. The file is removed again when the transfer fails.
    static constexpr std::string_view temporaryFilePrefix = ".download-";
    HttpDownload download(const HttpRequest& request, const std::filesystem::path& folder,
                          const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& onProgress = {},
                          std::stop_token stop = {});

    // The transfers in flight now.
    std::vector<HttpTaskInfo> tasks() const;

private:
    struct Impl;
    HttpProxySettings proxies_;
    std::unique_ptr<Impl> impl_;
};

} // namespace parlane::platform
