/*
 * Relays a Unix-socket bus through a socket in folder_. One worker thread polls an eventfd, the
 * listener and both ends of every accepted pair. Each accepted client gets a fresh connection to
 * the bus path taken from the address, and bytes pass both ways until either side closes. While
 * held, clients are not read but the bus's answers still pass. hold() and the destructor set flags
 * and write the eventfd, so the poll wakes and rebuilds its watch list.
 */
#include "support/dbus/HeldSocket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

namespace parlane::testing {

namespace {

// A local socket bound or connected to `path`; -1 where it cannot be.
int socketAt(const std::string& path, bool listen)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy leaves the last byte of the zeroed sun_path as its terminator; a longer path is cut
    // short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    if (descriptor >= 0 &&
        (listen ? ::bind(descriptor, at, sizeof address) == 0 && ::listen(descriptor, 16) == 0
                : ::connect(descriptor, at, sizeof address) == 0))
        return descriptor;
    if (descriptor >= 0)
        ::close(descriptor);
    return -1;
}

// Moves what `from` has to `to`; false where either is gone.
bool passOn(int from, int to)
{
    char piece[64 * 1024];
    const ssize_t got = ::recv(from, piece, sizeof piece, 0);
    // An interrupted read, or one with nothing ready yet, keeps the pair; any other error drops
    // it.
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    for (ssize_t at = 0; at < got;) {
        const ssize_t sent = ::send(to, piece + at, std::size_t(got - at), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += sent;
    }
    // A read of zero bytes means the peer closed, which ends the pair.
    return got > 0;
}

} // namespace

HeldSocket::HeldSocket(const std::string& busAddress)
{
    // The bus keeper's address: "unix:path=<path>,guid=<guid>".
    static constexpr std::string_view kPrefix = "unix:path=";
    if (!busAddress.starts_with(kPrefix)) {
        ADD_FAILURE() << "not a bus at a path: " << busAddress;
        return;
    }
    // The path runs from the prefix to the first comma; with no comma, npos makes substr take the
    // rest.
    bus_ = busAddress.substr(kPrefix.size(), busAddress.find(',') - kPrefix.size());
    listener_ = socketAt((folder_ / "bus").string(), true);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (listener_ < 0) {
        ADD_FAILURE() << "no socket in " << folder_.path();
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

HeldSocket::~HeldSocket()
{
    ending_ = true;
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    ::close(listener_);
    ::close(wake_);
}

void HeldSocket::hold(bool held)
{
    held_ = held;
    wake();
}

void HeldSocket::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void HeldSocket::serve()
{
    struct Connection {
        int client, bus;
    };
    std::vector<Connection> connections;
    for (;;) {
        // Read once per round, so the watch list and the handling below see the same state.
        const bool held = held_;
        std::vector<pollfd> watched{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Connection& c : connections) {
            // With no events asked for, poll still reports POLLERR, POLLHUP and POLLNVAL, which
            // the check below uses to find a client that left while held.
            watched.push_back({c.client, short(held ? 0 : POLLIN), 0});
            watched.push_back({c.bus, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            break;
        if (watched[0].revents) {
            std::uint64_t woken = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &woken, sizeof woken);
            if (ending_)
                break;
            // Other ready descriptors show again next round, since poll reports levels.
            continue;
        }
        std::vector<Connection> kept;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const Connection& c = connections[i];
            // Connection i's entries follow the eventfd and listener, at 2+2i and 3+2i.
            const short client = watched[2 + 2 * i].revents, bus = watched[3 + 2 * i].revents;
            // While held, a hang-up must count as leaving, because no read of the client would
            // show its zero-byte end.
            const bool clientLeft = (client & (POLLERR | POLLNVAL)) || (held && (client & POLLHUP));
            if (clientLeft || (!held && client && !passOn(c.client, c.bus)) || (bus && !passOn(c.bus, c.client))) {
                ::close(c.client);
                ::close(c.bus);
            } else {
                kept.push_back(c);
            }
        }
        connections = std::move(kept);
        if (watched[1].revents) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // If the bus cannot be reached, the accepted client is closed at once.
            const int bus = client >= 0 ? socketAt(bus_, false) : -1;
            if (bus >= 0)
                connections.push_back({client, bus});
            else if (client >= 0)
                ::close(client);
        }
    }
    for (const Connection& c : connections) {
        ::close(c.client);
        ::close(c.bus);
    }
}

} // namespace parlane::testing
