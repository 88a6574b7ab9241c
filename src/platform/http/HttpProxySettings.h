#pragma once

#include <optional>
#include <string>

namespace parlane::platform {

struct HttpProxy {
    std::string host;
    int port = 0;
};

// The proxies a session uses, always explicit: the process environment's proxy variables are never read by
// the transfer library. https addresses go through `https`, http addresses through `http`; none means direct.
struct HttpProxySettings {
    std::optional<HttpProxy> https;
    std::optional<HttpProxy> http;

    static HttpProxySettings none() { return {}; }
};

} // namespace parlane::platform
