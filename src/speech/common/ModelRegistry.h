#pragma once
// Where the model hub is and how its addresses are formed; the proxies of the
// package's downloads. (The application has a model registry of its own.)
#include "speech/common/AppLogger.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace murmurik {

using ProxyValue = std::variant<bool, std::string, int>;
using ProxyDictionary = std::map<std::string, ProxyValue>;

namespace ProxyKeys {
inline constexpr std::string_view httpsEnable = "HTTPSEnable";
inline constexpr std::string_view httpsProxy = "HTTPSProxy";
inline constexpr std::string_view httpsPort = "HTTPSPort";
inline constexpr std::string_view httpEnable = "HTTPEnable";
inline constexpr std::string_view httpProxy = "HTTPProxy";
inline constexpr std::string_view httpPort = "HTTPPort";
} // namespace ProxyKeys

class ModelRegistry {
public:
    class Error : public std::runtime_error {
    public:
        static Error invalidURL(const std::string& text) { return Error(text); }
        const std::string& url() const { return url_; }

    private:
        explicit Error(const std::string& text) : std::runtime_error("Invalid URL construction: " + text), url_(text) {}
        std::string url_;
    };

    // The public hub, used when the environment names none.
    static constexpr std::string_view publicBaseURL = "https://huggingface.co";

    // "REGISTRY_URL", else "MODEL_REGISTRY_URL", else the public hub.
    static std::string baseURL();

    static std::string apiModels(std::string_view repoPath, std::string_view apiPath);
    static std::string apiDatasets(std::string_view repoPath, std::string_view apiPath);
    static std::string resolveModel(std::string_view repoPath, std::string_view filePath);
    static std::string resolveDataset(std::string_view repoPath, std::string_view filePath);
    static std::string datasetResolveBase(std::string_view repoPath);

    // From "https_proxy" and "http_proxy"; nothing when neither gives a proxy.
    static std::optional<ProxyDictionary> configuredProxies();
    // scheme is "HTTPS" or "HTTP".
    static std::optional<ProxyDictionary> proxySettings(std::string_view value, std::string_view scheme);

    static const AppLogger& logger();
};

} // namespace murmurik
