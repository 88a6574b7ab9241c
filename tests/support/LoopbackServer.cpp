#include "LoopbackServer.h"

#include "support/WaitLimit.h"

#include <chrono>
#include <stdexcept>

namespace parlane::testing {

LoopbackServer::LoopbackServer(std::string host) : host_(std::move(host))
{
    // One request per connection: a client that keeps its connections (a process-wide session) would
    // otherwise hold stop() for the whole keep-alive time-out.
    server_.set_keep_alive_max_count(1);
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        RecordedRequest record{request.method, request.target, request.local_addr, {}};
        for (const auto& [name, value] : request.headers)
            record.headers.emplace(name, value);
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(record));
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

void LoopbackServer::start()
{
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0)
        throw std::runtime_error("loopback server cannot bind " + host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would be missed, so wait for it (bounded).
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop()
{
    if (!thread_.joinable())
        return;
    server_.stop();
    thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const
{
    return "http://" + host_ + ":" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

} // namespace parlane::testing
