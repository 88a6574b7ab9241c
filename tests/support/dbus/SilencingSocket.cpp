#include "support/dbus/SilencingSocket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace parlane::testing {

namespace {

sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

bool sendAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(descriptor, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace

SilencingSocket::SilencingSocket(const std::string& busAddress, std::string after) : after_(std::move(after))
{
    // The bus keeper's address: "unix:path=<path>,guid=<guid>".
    static constexpr std::string_view kPrefix = "unix:path=";
    if (!busAddress.starts_with(kPrefix)) {
        ADD_FAILURE() << "not a bus at a path: " << busAddress;
        return;
    }
    bus_ = busAddress.substr(kPrefix.size(), busAddress.find(',') - kPrefix.size());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    const sockaddr_un address = socketAddress((folder_ / "bus").string());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        ADD_FAILURE() << "no socket in " << folder_.path();
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

SilencingSocket::~SilencingSocket()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    ::close(listener_);
    ::close(wake_);
}

void SilencingSocket::serve()
{
    struct Connection {
        int client = -1;
        int bus = -1;
        bool silent = false;
        std::string sent; // what the client has sent, while it is looked through
    };
    std::vector<Connection> connections;
    bool first = true;
    for (;;) {
        std::vector<pollfd> watched{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Connection& c : connections) {
            watched.push_back({c.silent ? -1 : c.client, POLLIN, 0});
            watched.push_back({c.silent ? -1 : c.bus, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents)
            break;
        if (watched[1].revents) {
            Connection c;
            c.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            c.bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = socketAddress(bus_);
            if (::connect(c.bus, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ADD_FAILURE() << "the bus behind took no connection";
            c.silent = !first && after_.empty();
            first = false;
            connections.push_back(c);
            continue;
        }
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            for (const bool fromClient : {true, false}) {
                if (c.silent || !watched[2 + 2 * i + (fromClient ? 0 : 1)].revents)
                    continue;
                char piece[16 * 1024];
                const ssize_t got = ::recv(fromClient ? c.client : c.bus, piece, sizeof piece, 0);
                if (got <= 0) {
                    c.silent = true; // one side went: the other is left as it is
                    continue;
                }
                if (fromClient && !after_.empty() && i > 0) { // the first connection passes whole
                    c.sent.append(piece, std::size_t(got));
                    if (c.sent.find(after_) != std::string::npos) {
                        c.silent = true;
                        continue;
                    }
                }
                sendAll(fromClient ? c.bus : c.client, piece, std::size_t(got));
            }
        }
    }
    for (const Connection& c : connections) {
        ::close(c.client);
        ::close(c.bus);
    }
}

} // namespace parlane::testing
