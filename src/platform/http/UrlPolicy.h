#pragma once

#include "platform/http/HttpError.h"

#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

// The parts of an absolute web address that the transfer rules look at.
struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // lower case, IPv6 without brackets
    int port = 0;       // explicit or the scheme's default

    bool sameOrigin(const UrlParts& other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

// Which addresses a transfer may reach: https anywhere, plain http only on this machine's loopback.
class UrlPolicy {
public:
    static std::optional<UrlParts> parse(std::string_view url);
    // Why the address may not be fetched, or nothing when it may.
    static std::optional<UrlErrorCode> refusal(std::string_view url);
    static bool isLoopbackHost(std::string_view host);
};

} // namespace parlane::platform
