#include "support/dbus/SilencingSocket.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace parlane::testing {

namespace {

using Clock = std::chrono::steady_clock;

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

bool sendAll(int descriptor, const std::string& bytes)
{
    return sendAll(descriptor, bytes.data(), bytes.size());
}

std::string marshalled(DBusMessage* message, std::uint32_t serial)
{
    dbus_message_set_serial(message, serial);
    char* bytes = nullptr;
    int length = 0;
    EXPECT_TRUE(dbus_message_marshal(message, &bytes, &length));
    std::string copy(bytes ? bytes : "", std::size_t(length));
    dbus_free(bytes);
    dbus_message_unref(message);
    return copy;
}

// A signal as an application sends it on the bus: with a descriptor (whose index it holds; the descriptor itself
// never leaves this process), or a string.
std::string signal(bool withDescriptor)
{
    DBusMessage* signal =
        dbus_message_new_signal("/org/a11y/atspi/accessible/root", "org.a11y.atspi.Event.Object", "StateChanged");
    dbus_message_set_sender(signal, ":1.9");
    if (withDescriptor) {
        const int descriptor = STDIN_FILENO;
        dbus_message_append_args(signal, DBUS_TYPE_UNIX_FD, &descriptor, DBUS_TYPE_INVALID);
    } else {
        const char* state = "focused";
        dbus_message_append_args(signal, DBUS_TYPE_STRING, &state, DBUS_TYPE_INVALID);
    }
    return marshalled(signal, 4000);
}

// A signal of 1 MiB, which a trickle a byte at a time never ends; none of its bytes ends a line, so that it reads as
// part of one where an authentication line is owed.
std::string longSignal()
{
    DBusMessage* signal =
        dbus_message_new_signal("/org/a11y/atspi/accessible/root", "org.a11y.atspi.Event.Object", "StateChanged");
    dbus_message_set_sender(signal, ":1.9");
    const std::string text(std::size_t(1) << 20, 'x');
    const char* state = text.c_str();
    dbus_message_append_args(signal, DBUS_TYPE_STRING, &state, DBUS_TYPE_INVALID);
    std::string bytes = marshalled(signal, 4000);
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "a line's end among the trickled bytes";
    return bytes;
}

// What a broken bus sends.
std::string brokenBytes(SilencingSocket::Then then)
{
    switch (then) {
    case SilencingSocket::Then::junk: return std::string(32, 'x');
    case SilencingSocket::Then::oversizedBody:
        // Little-endian, a signal, version 1; a body of 256 MiB; serial 1; no fields.
        return std::string("l\x04\x00\x01\x00\x00\x00\x10\x01\x00\x00\x00\x00\x00\x00\x00", 16);
    case SilencingSocket::Then::descriptors: return signal(true);
    case SilencingSocket::Then::halfAMessage: {
        const std::string whole = signal(false);
        return whole.substr(0, whole.size() / 2);
    }
    case SilencingSocket::Then::silence:
    case SilencingSocket::Then::answerWithoutArguments:
    case SilencingSocket::Then::trickleSignals:
    case SilencingSocket::Then::trickleBytes: break;
    }
    return {};
}

// The call named `member` among the whole messages the client has sent after its BEGIN line; null where none has come
// whole yet.
DBusMessage* callNamed(const std::string& sent, const std::string& member)
{
    static constexpr std::string_view kBegin = "BEGIN\r\n";
    std::size_t at = sent.find(kBegin);
    if (at == std::string::npos)
        return nullptr;
    for (at += kBegin.size(); sent.size() - at >= 16;) {
        const int needed = dbus_message_demarshal_bytes_needed(sent.data() + at, int(sent.size() - at));
        if (needed <= 0 || std::size_t(needed) > sent.size() - at)
            return nullptr;
        DBusMessage* message = dbus_message_demarshal(sent.data() + at, needed, nullptr);
        at += std::size_t(needed);
        if (message && dbus_message_has_member(message, member.c_str()))
            return message;
        if (message)
            dbus_message_unref(message);
    }
    return nullptr;
}

} // namespace

SilencingSocket::SilencingSocket(const std::string& busAddress, std::string after, Then then)
    : after_(std::move(after)), then_(then)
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
        bool answered = false; // the call named `after` has been answered without its arguments
        std::string sent;      // what the client has sent, while it is looked through
        // Once silent, what trickles to the client (a signal sent whole each time, or a byte at a time), and when next.
        std::string trickle;
        std::size_t trickled = 0;
        Clock::time_point nextTrickle;
    };
    const bool trickles = then_ == Then::trickleSignals || then_ == Then::trickleBytes;
    const std::string trickled = then_ == Then::trickleSignals ? signal(false)
        : then_ == Then::trickleBytes                          ? longSignal()
                                                               : std::string();
    // From now on the connection's client hears from the bus no more: only, where it says so, what a broken or
    // trickling bus sends.
    const auto silence = [&](Connection& c) {
        c.silent = true;
        if (!trickles) {
            sendAll(c.client, brokenBytes(then_));
            return;
        }
        c.trickle = trickled;
        c.nextTrickle = Clock::now();
    };
    std::vector<Connection> connections;
    bool first = true;
    for (;;) {
        std::vector<pollfd> watched{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        std::optional<Clock::time_point> nextTrickle;
        for (const Connection& c : connections) {
            watched.push_back({c.silent ? -1 : c.client, POLLIN, 0});
            watched.push_back({c.silent ? -1 : c.bus, POLLIN, 0});
            if (!c.trickle.empty())
                nextTrickle = nextTrickle ? std::min(*nextTrickle, c.nextTrickle) : c.nextTrickle;
        }
        int timeout = -1;
        if (nextTrickle)
            timeout = int(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(*nextTrickle - Clock::now()).count()));
        if (::poll(watched.data(), watched.size(), timeout) < 0)
            continue;
        if (watched[0].revents)
            break;
        for (Connection& c : connections) {
            if (c.trickle.empty() || c.nextTrickle > Clock::now())
                continue;
            const bool whole = then_ == Then::trickleSignals;
            const std::string piece = whole ? c.trickle : c.trickle.substr(c.trickled++, 1);
            if (!sendAll(c.client, piece) || (!whole && c.trickled == c.trickle.size()))
                c.trickle.clear(); // the client has gone (or, after hours, the signal is whole)
            c.nextTrickle = Clock::now() + kTrickle;
        }
        if (watched[1].revents) {
            Connection c;
            c.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            c.bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = socketAddress(bus_);
            if (::connect(c.bus, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ADD_FAILURE() << "the bus behind took no connection";
            if (!first && after_.empty())
                silence(c);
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
                if (fromClient && !after_.empty() && i > 0 && !c.answered) { // the first connection passes whole
                    c.sent.append(piece, std::size_t(got));
                    if (then_ == Then::answerWithoutArguments) {
                        if (DBusMessage* call = callNamed(c.sent, after_)) {
                            DBusMessage* answer = dbus_message_new_method_return(call);
                            dbus_message_set_sender(answer, dbus_message_get_destination(call));
                            dbus_message_unref(call);
                            sendAll(c.client, marshalled(answer, 5000));
                            c.answered = true;
                            c.sent.clear();
                        }
                    } else if (c.sent.find(after_) != std::string::npos) {
                        silence(c);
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
