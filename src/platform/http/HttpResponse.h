#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlane::platform {

// The head of the final response (after redirects).
struct HttpResponse {
    int status = 0;
    std::string url;                                          // the address that answered
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in arrival order

    // The first field of that name (any letter case).
    std::optional<std::string> header(std::string_view name) const;
    // The announced body length, when the server gave one.
    std::optional<std::uint64_t> contentLength() const;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

} // namespace parlane::platform
