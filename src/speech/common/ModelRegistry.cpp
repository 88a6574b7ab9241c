/*
 * Forms hub addresses by joining the base URL with fixed path pieces. Each full address is checked
 * with UrlText and throws ModelRegistry::Error when it is not valid. The base URL is read from the
 * environment on every call, so a changed variable takes effect on the next address. Proxy
 * settings come from the two proxy variables, and each is turned into its own three dictionary
 * entries under the ProxyKeys names.
 */
#include "speech/common/ModelRegistry.h"

#include "speech/common/UrlText.h"

#include <cstdlib>

namespace murmurik {
namespace {

std::string checked(std::string text)
{
    // The rejected text travels with the error so the caller can report which address failed.
    if (!UrlText::isValid(text))
        throw ModelRegistry::Error::invalidURL(text);
    return text;
}

template <typename... Parts>
std::string joined(const Parts&... parts)
{
    std::string text;
    (text.append(parts), ...);
    return text;
}

} // namespace

std::string ModelRegistry::baseURL()
{
    // The first variable that is set wins, even when the second is set too.
    if (const char* value = std::getenv("REGISTRY_URL"))
        return value;
    if (const char* value = std::getenv("MODEL_REGISTRY_URL"))
        return value;
    return std::string(publicBaseURL);
}

std::string ModelRegistry::apiModels(std::string_view repoPath, std::string_view apiPath)
{
    return checked(joined(baseURL(), "/api/models/", repoPath, "/", apiPath));
}

std::string ModelRegistry::apiDatasets(std::string_view repoPath, std::string_view apiPath)
{
    return checked(joined(baseURL(), "/api/datasets/", repoPath, "/", apiPath));
}

std::string ModelRegistry::resolveModel(std::string_view repoPath, std::string_view filePath)
{
    return checked(joined(baseURL(), "/", repoPath, "/resolve/main/", filePath));
}

std::string ModelRegistry::resolveDataset(std::string_view repoPath, std::string_view filePath)
{
    return checked(joined(baseURL(), "/datasets/", repoPath, "/resolve/main/", filePath));
}

std::string ModelRegistry::datasetResolveBase(std::string_view repoPath)
{
    // This base skips the validity check that the full addresses get, and it has no trailing
    // slash.
    return joined(baseURL(), "/datasets/", repoPath, "/resolve/main");
}

std::optional<ProxyDictionary> ModelRegistry::configuredProxies()
{
    ProxyDictionary proxies;
    if (const char* value = std::getenv("https_proxy"))
        if (auto entries = proxySettings(value, "HTTPS"))
            proxies.merge(*entries);
    if (const char* value = std::getenv("http_proxy"))
        if (auto entries = proxySettings(value, "HTTP"))
            for (auto& [key, entry] : *entries)
                proxies.insert_or_assign(key, entry);
    if (proxies.empty())
        return std::nullopt;
    return proxies;
}

std::optional<ProxyDictionary> ModelRegistry::proxySettings(std::string_view value, std::string_view scheme)
{
    const auto url = UrlText::parse(value);
    // A value that does not parse, or lacks a host or a port, is logged as a warning and
    // contributes nothing.
    if (!url || !url->host || !url->port) {
        logger().warning("Invalid " + std::string(scheme) + " proxy URL: " + std::string(value));
        return std::nullopt;
    }
    std::string_view enable, proxy, port;
    if (scheme == "HTTPS") {
        enable = ProxyKeys::httpsEnable, proxy = ProxyKeys::httpsProxy, port = ProxyKeys::httpsPort;
    } else if (scheme == "HTTP") {
        enable = ProxyKeys::httpEnable, proxy = ProxyKeys::httpProxy, port = ProxyKeys::httpPort;
    } else {
        // Any scheme other than these two gives nothing, and nothing is logged.
        return std::nullopt;
    }
    logger().info("Configured " + std::string(scheme) + " proxy: " + *url->host + ":" + std::to_string(*url->port));
    return ProxyDictionary{{std::string(enable), true},
                           {std::string(proxy), *url->host},
                           {std::string(port), *url->port}};
}

const AppLogger& ModelRegistry::logger()
{
    // Built on first use and kept for the program's life.
    static const AppLogger instance("ModelRegistry");
    return instance;
}

} // namespace murmurik
