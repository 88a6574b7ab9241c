#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlane::platform {

// One GET request.
struct HttpRequest {
    HttpRequest() = default;
    explicit HttpRequest(std::string address) : url(std::move(address)) {}

    std::string url;
    // Extra header fields in order. Credentials among them (see isCredentialHeader) go only to the
    // origin of `url`: a redirect to another scheme, host or port drops them.
    std::vector<std::pair<std::string, std::string>> headers;
    // Longest wait for a connection, and longest time without a single byte arriving.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // Resume: ask for the body from this offset on ("Range: bytes=N-").
    std::optional<std::uint64_t> rangeStart;
    // Validator (ETag or Last-Modified) sent as "If-Range", so a changed file comes back whole (200).
    std::optional<std::string> ifRange;

    static bool isCredentialHeader(std::string_view name);
};

} // namespace parlane::platform
