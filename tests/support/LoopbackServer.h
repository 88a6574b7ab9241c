#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace parlane::testing {

// A request as the loopback server saw it.
struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent
    std::string host;   // the local address it arrived on
    std::multimap<std::string, std::string, httplib::detail::ci> headers;

    bool has(const std::string& name) const { return headers.count(name) != 0; }
    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A cpp-httplib server on a loopback address and a free port, serving on its own thread.
// Register routes on server() before start(); every request is logged before routing.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string host = "127.0.0.1");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return server_; }
    void start();
    void stop();

    int port() const { return port_; }
    const std::string& host() const { return host_; }
    // "http://<host>:<port>" + path
    std::string url(std::string_view path = "") const;

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    std::string host_;
    int port_ = 0;
    httplib::Server server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

} // namespace parlane::testing
