/*
 * Parses addresses with libcurl's URL API into scheme, host and port, and decides whether an
 * address may be fetched. refusal parses first, then rejects by scheme, by a missing host and by
 * plain http away from loopback, in that order.
 */
#include "platform/http/UrlPolicy.h"

#include "platform/base/AsciiText.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace parlane::platform {
namespace {

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    // A part the address lacks, or any error, gives nothing; libcurl's copy is freed once it has
    // been copied.
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

} // namespace

std::optional<UrlParts> UrlPolicy::parse(std::string_view url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle)
        return std::nullopt;
    // Non-http schemes must parse too (to be refused by name), so allow any scheme here.
    if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    if (!scheme)
        return std::nullopt;
    parts.scheme = asciiLowercased(*scheme);
    auto host = part(handle.get(), CURLUPART_HOST);
    parts.host = host ? asciiLowercased(*host) : std::string();
    // A bracketed host such as "[::1]" becomes "::1", the form that isLoopbackHost and sameOrigin
    // compare.
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    // CURLU_DEFAULT_PORT fills in the scheme's port: an https address without a port gives 443, so
    // it matches the same address with an explicit :443.
    if (auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
        parts.port = std::atoi(port->c_str());
    return parts;
}

bool UrlPolicy::isLoopbackHost(std::string_view host)
{
    std::string name = asciiLowercased(std::string(host));
    if (name == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::optional<UrlErrorCode> UrlPolicy::refusal(std::string_view url)
{
    auto parts = parse(url);
    if (!parts)
        return UrlErrorCode::badURL;
    if (parts->scheme != "https" && parts->scheme != "http")
        return UrlErrorCode::unsupportedURL;
    // Checked after the scheme, so an http or https address with no host is badURL rather than
    // being refused as insecure.
    if (parts->host.empty())
        return UrlErrorCode::badURL;
    if (parts->scheme == "http" && !isLoopbackHost(parts->host))
        return UrlErrorCode::insecureConnectionRefused;
    return std::nullopt;
}

} // namespace parlane::platform
