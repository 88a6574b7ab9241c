#include "platform/workspace/BusRelay.h"

#include "platform/log/Logger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

namespace parlane::platform {

namespace {

const Logger& relayLogger()
{
    static const Logger log("BusRelay");
    return log;
}

// The D-Bus limits: a message of at most 128 MiB; a header far smaller than what we allow for it.
constexpr std::uint64_t kLargestMessage = std::uint64_t(1) << 27;
constexpr std::size_t kLargestHeader = std::size_t(1) << 20;
// The longest authentication line we pass.
constexpr std::size_t kLongestLine = 16 * 1024;

std::uint32_t word(std::string_view bytes, std::size_t at, bool little)
{
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return little ? byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24
                  : byte(3) | byte(2) << 8 | byte(1) << 16 | byte(0) << 24;
}

std::size_t alignmentOf(char type)
{
    switch (type) {
    case 'y':
    case 'g':
    case 'v': return 1;
    case 'n':
    case 'q': return 2;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{': return 8;
    default: return 4;
    }
}

// Past one complete type of `signature` at `s`, without data; false where it is not one.
bool skipType(std::string_view signature, std::size_t& s, int depth = 0)
{
    if (depth > 64 || s >= signature.size())
        return false;
    const char type = signature[s++];
    if (type == 'a')
        return skipType(signature, s, depth + 1);
    if (type == '(' || type == '{') {
        const char close = type == '(' ? ')' : '}';
        while (s < signature.size() && signature[s] != close)
            if (!skipType(signature, s, depth + 1))
                return false;
        return s++ < signature.size();
    }
    return std::string_view("ybnqiuxtdhsogv").find(type) != std::string_view::npos;
}

// Past the value of the complete type at `s` of `signature`, held in `data` at `at` (aligned from the message's
// start); false where the data does not hold one.
bool skipValue(std::string_view data, std::size_t& at, std::string_view signature, std::size_t& s, bool little,
               int depth = 0)
{
    if (depth > 64 || s >= signature.size())
        return false;
    const char type = signature[s];
    const auto align = [&](std::size_t n) { at = (at + n - 1) / n * n; };
    align(alignmentOf(type));
    const auto has = [&](std::size_t n) { return at <= data.size() && data.size() - at >= n; };
    switch (type) {
    case 'y': ++s; at += 1; break;
    case 'n':
    case 'q': ++s; at += 2; break;
    case 'b':
    case 'i':
    case 'u':
    case 'h': ++s; at += 4; break;
    case 'x':
    case 't':
    case 'd': ++s; at += 8; break;
    case 's':
    case 'o': {
        ++s;
        if (!has(4))
            return false;
        at += 4 + std::uint64_t(word(data, at, little)) + 1;
        break;
    }
    case 'g':
    case 'v': {
        ++s;
        if (!has(1))
            return false;
        const std::size_t length = static_cast<unsigned char>(data[at]);
        if (!has(length + 2))
            return false;
        const std::string_view inner = data.substr(at + 1, length);
        at += length + 2;
        if (type == 'v') {
            std::size_t i = 0;
            if (!skipValue(data, at, inner, i, little, depth + 1) || i != inner.size())
                return false;
        }
        break;
    }
    case 'a': {
        ++s;
        if (!has(4))
            return false;
        const std::uint64_t length = word(data, at, little);
        at += 4;
        if (s >= signature.size())
            return false;
        align(alignmentOf(signature[s]));
        at += length;
        if (!skipType(signature, s, depth + 1))
            return false;
        break;
    }
    case '(':
    case '{': {
        const char close = type == '(' ? ')' : '}';
        ++s;
        while (s < signature.size() && signature[s] != close)
            if (!skipValue(data, at, signature, s, little, depth + 1))
                return false;
        if (s++ >= signature.size())
            return false;
        break;
    }
    default: return false;
    }
    return at <= data.size();
}

// An error reply to call `serial`, from the bus, as the bus gives when a call's answer will not come.
std::string noReply(std::uint32_t serial, std::uint32_t ownSerial)
{
    std::string bytes{'l', 3, 1, 1};
    const auto pad = [&bytes](std::size_t n) { bytes.append((n - bytes.size() % n) % n, '\0'); };
    const auto u32 = [&bytes, &pad](std::uint32_t value) {
        pad(4);
        for (int i = 0; i < 4; ++i)
            bytes += char(value >> (8 * i));
    };
    const auto field = [&](char code, char type, std::string_view text) {
        pad(8);
        bytes += {code, 1, type, '\0'};
        if (type == 'g') {
            bytes += char(text.size());
        } else {
            u32(std::uint32_t(text.size()));
        }
        bytes.append(text);
        bytes += '\0';
    };
    static constexpr std::string_view kText = "the accessibility bus did not answer";
    u32(std::uint32_t(4 + kText.size() + 1)); // the body: one string
    u32(ownSerial);
    u32(0); // the fields' length, set below
    pad(8);
    bytes += {5, 1, 'u', '\0'};
    u32(serial);
    field(4, 's', "org.freedesktop.DBus.Error.NoReply");
    field(7, 's', "org.freedesktop.DBus");
    field(8, 'g', "s");
    const auto fields = std::uint32_t(bytes.size() - 16);
    for (int i = 0; i < 4; ++i)
        bytes[12 + std::size_t(i)] = char(fields >> (8 * i));
    pad(8);
    u32(std::uint32_t(kText.size()));
    bytes.append(kText);
    bytes += '\0';
    return bytes;
}

// Of an authentication line: whole (what follows it is left in `bytes`), still partial, or longer than we pass.
enum class Line { whole, partial, tooLong };
Line gather(std::string& line, std::string_view& bytes)
{
    const auto end = bytes.find('\n');
    const std::size_t taken = end == std::string_view::npos ? bytes.size() : end + 1;
    line.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (line.size() > kLongestLine)
        return Line::tooLong;
    return end == std::string_view::npos ? Line::partial : Line::whole;
}

// A D-Bus address's value with the bytes it may not hold as they are escaped ("%2c").
std::string escaped(std::string_view value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-_/.\\*", c))
            text += c;
        else
            text += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
    return text;
}

// A connection to the first of `bus` that takes one, not blocking; -1 where none does. The connection waits for room
// in the bus's queue no longer than `bound`.
int connectTo(const std::vector<LocalSocket>& bus, std::chrono::milliseconds bound)
{
    for (const LocalSocket& socket : bus) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t at = socket.abstract ? 1 : 0;
        if (socket.name.empty() || at + socket.name.size() >= sizeof address.sun_path ||
            (!socket.abstract && socket.name.find('\0') != std::string::npos))
            continue;
        std::memcpy(address.sun_path + at, socket.name.data(), socket.name.size());
        const auto length =
            socklen_t(offsetof(sockaddr_un, sun_path) + at + socket.name.size() + (socket.abstract ? 0 : 1));
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            continue;
        const timeval wait{bound.count() / 1000, (bound.count() % 1000) * 1000};
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
            ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK) == 0)
            return descriptor;
        ::close(descriptor);
    }
    return -1;
}

// Whether the other end of `descriptor` is this process.
bool ourOwn(int descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == ::getpid();
}

void closeDescriptor(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

} // namespace

bool MessageFraming::read(std::string_view bytes, const std::function<void(const Head&)>& onMessage)
{
    while (!broken_ && !bytes.empty()) {
        if (body_ > 0) {
            const std::size_t passed = std::size_t(std::min<std::uint64_t>(body_, bytes.size()));
            body_ -= passed;
            bytes.remove_prefix(passed);
            continue;
        }
        const std::size_t taken = std::min(headerSize_ - header_.size(), bytes.size());
        header_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (header_.size() == headerSize_ && !finishHeader(onMessage))
            broken_ = true;
    }
    return !broken_;
}

bool MessageFraming::finishHeader(const std::function<void(const Head&)>& onMessage)
{
    const bool little = header_[0] == 'l';
    if ((!little && header_[0] != 'B') || header_[3] != 1)
        return false;
    const std::uint64_t fields = word(header_, 12, little);
    const std::uint64_t fullHeader = (16 + fields + 7) / 8 * 8;
    const std::uint64_t body = word(header_, 4, little);
    if (fullHeader > kLargestHeader || fullHeader + body > kLargestMessage)
        return false;
    if (header_.size() < fullHeader) {
        headerSize_ = std::size_t(fullHeader);
        return true;
    }
    Head head;
    head.type = std::uint8_t(header_[1]);
    head.replyExpected = head.type == 1 && (header_[2] & 1) == 0;
    head.serial = word(header_, 8, little);
    // The header fields: an array of (byte code, variant value), each aligned to 8.
    const std::string_view data = std::string_view(header_).substr(0, std::size_t(16 + fields));
    std::size_t at = 16;
    while (at < data.size()) {
        at = (at + 7) / 8 * 8;
        if (at + 2 > data.size())
            return false;
        const auto code = static_cast<unsigned char>(data[at]);
        ++at;
        const std::size_t signatureLength = static_cast<unsigned char>(data[at]);
        if (code == 5 && signatureLength == 1 && at + 3 <= data.size() && data[at + 1] == 'u') {
            std::size_t value = (at + 3 + 3) / 4 * 4;
            if (value + 4 > data.size())
                return false;
            head.replySerial = word(data, value, little);
        }
        static constexpr std::string_view kVariant = "v";
        std::size_t s = 0;
        if (!skipValue(data, at, kVariant, s, little))
            return false;
    }
    onMessage(head);
    header_.clear();
    headerSize_ = 16;
    body_ = body;
    return true;
}

BusRelay::BusRelay(const std::string& bus, std::chrono::milliseconds bound) : bus_(localSockets(bus)), bound_(bound)
{
    if (bus_.empty())
        return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = std::string(runtime && *runtime ? runtime : "/tmp") + "/parlane-bus-XXXXXX";
    if (!::mkdtemp(folder.data())) { // made for the user alone
        relayLogger().logf(LogLevel::notice, "no folder for the accessibility bus's relay: {}", std::strerror(errno));
        return;
    }
    folder_ = folder;
    const std::string path = folder_ + "/bus";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (path.size() >= sizeof address.sun_path || listener_ < 0 || wake_ < 0) {
        relayLogger().notice("no socket for the accessibility bus's relay");
        return;
    }
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
        relayLogger().logf(LogLevel::notice, "no socket for the accessibility bus's relay: {}", std::strerror(errno));
        return;
    }
    address_ = "unix:path=" + escaped(path);
    thread_ = std::thread([this] { serve(); });
}

BusRelay::~BusRelay()
{
    ending_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
    stopListening();
    closeDescriptor(wake_);
}

void BusRelay::closeListener()
{
    wake();
}

void BusRelay::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = wake_ >= 0 ? ::write(wake_, &one, sizeof one) : 0;
}

void BusRelay::stopListening()
{
    closeDescriptor(listener_);
    if (!folder_.empty()) {
        ::unlink((folder_ + "/bus").c_str());
        ::rmdir(folder_.c_str());
        folder_.clear();
    }
}

void BusRelay::serve()
{
    using Clock = std::chrono::steady_clock;
    int client = -1;
    int bus = -1;
    std::string toBus, toClient;
    // Until the client's BEGIN, authentication lines: each of the client's is owed a line, the bus's or our refusal.
    enum class Answer { bus, refusal };
    std::deque<std::pair<Answer, Clock::time_point>> owedLines;
    std::string clientLine, busLine;
    bool clientGreeted = false; // its first byte, a NUL, has passed
    bool clientBegan = false;
    MessageFraming clientMessages, busMessages;
    std::map<std::uint32_t, Clock::time_point> owedReplies; // by the serial of the client's call
    Clock::time_point heard = Clock::now();                  // when the bus last said anything
    Clock::time_point now = heard;
    std::optional<std::uint32_t> hello; // the client's first call, Hello: the connection is made once it is answered
    bool connected = false;
    // Once the bus has gone after the connection was made: the relay answers each call itself, with an error. Qt 6.4
    // aborts where its connection ends while its bridge sets itself up (a call it makes there on a closed connection
    // fails a check of libdbus's, which is fatal), so the toolkit's connection stays open until the toolkit ends it.
    bool standingIn = false;
    std::uint32_t ownSerial = 0;

    const auto answerRefusals = [&] {
        while (!owedLines.empty() && owedLines.front().first == Answer::refusal) {
            toClient += "ERROR\r\n"; // no file descriptors pass here
            owedLines.pop_front();
        }
    };
    const auto fromClient = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            if (clientBegan) {
                if (!standingIn)
                    toBus.append(bytes);
                return clientMessages.read(bytes, [&](const MessageFraming::Head& head) {
                    if (!head.replyExpected)
                        return;
                    if (standingIn)
                        toClient += noReply(head.serial, ++ownSerial);
                    else
                        owedReplies.emplace(head.serial, now);
                    if (!hello)
                        hello = head.serial;
                });
            }
            if (!clientGreeted) {
                if (bytes.front() != '\0')
                    return false;
                clientGreeted = true;
                toBus += '\0';
                bytes.remove_prefix(1);
                continue;
            }
            if (const Line line = gather(clientLine, bytes); line != Line::whole)
                return line == Line::partial;
            std::string_view command = clientLine;
            while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
                command.remove_suffix(1);
            if (command == "NEGOTIATE_UNIX_FD") {
                owedLines.emplace_back(Answer::refusal, now);
            } else {
                toBus += clientLine;
                if (command == "BEGIN")
                    clientBegan = true;
                else
                    owedLines.emplace_back(Answer::bus, now);
            }
            clientLine.clear();
            answerRefusals();
        }
        return true;
    };
    const auto fromBus = [&](std::string_view bytes) {
        heard = now;
        while (!bytes.empty()) {
            if (clientBegan && owedLines.empty()) {
                toClient.append(bytes);
                return busMessages.read(bytes, [&](const MessageFraming::Head& head) {
                    if ((head.type == 2 || head.type == 3) && head.replySerial) {
                        owedReplies.erase(*head.replySerial);
                        connected = connected || *head.replySerial == hello;
                    }
                });
            }
            if (const Line line = gather(busLine, bytes); line != Line::whole)
                return line == Line::partial;
            toClient += busLine;
            busLine.clear();
            if (!owedLines.empty())
                owedLines.pop_front();
            answerRefusals();
        }
        return true;
    };
    // Since when the bus has owed an answer and said nothing; none while it owes none.
    const auto silentSince = [&]() -> std::optional<Clock::time_point> {
        std::optional<Clock::time_point> owed;
        if (!owedLines.empty())
            owed = owedLines.front().second;
        for (const auto& [serial, since] : owedReplies)
            owed = owed ? std::min(*owed, since) : since;
        if (!owed)
            return std::nullopt;
        return std::max(*owed, heard);
    };
    // Moves what waits for `descriptor` there; false where it is gone.
    const auto flush = [](int descriptor, std::string& waiting) {
        while (!waiting.empty()) {
            const ssize_t written = ::send(descriptor, waiting.data(), waiting.size(), MSG_NOSIGNAL);
            if (written < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            waiting.erase(0, std::size_t(written));
        }
        return true;
    };
    // Takes what `descriptor` has; false where it is gone or sent what is not D-Bus.
    const auto take = [](int descriptor, const auto& onBytes) {
        char piece[64 * 1024];
        const ssize_t got = ::recv(descriptor, piece, sizeof piece, 0);
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        return got > 0 && onBytes(std::string_view(piece, std::size_t(got)));
    };
    constexpr std::size_t kWaiting = std::size_t(1) << 20; // read no more from a side while this waits for the other

    // The bus is gone or silent: before the connection was made, the toolkit's ends too (it fails to connect); after,
    // the relay answers what the bus owed, and what the toolkit asks from now on, itself.
    const auto busGone = [&] {
        ::shutdown(bus, SHUT_RDWR);
        closeDescriptor(bus);
        if (!connected)
            return false;
        standingIn = true;
        toBus.clear();
        for (const auto& [serial, since] : owedReplies)
            toClient += noReply(serial, ++ownSerial);
        owedReplies.clear();
        return true;
    };

    for (;;) {
        pollfd watched[4] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {client, 0, 0}, {bus, 0, 0}};
        if (client >= 0)
            watched[2].events = short((toBus.size() < kWaiting ? POLLIN : 0) | (toClient.empty() ? 0 : POLLOUT));
        if (bus >= 0)
            watched[3].events = short((toClient.size() < kWaiting ? POLLIN : 0) | (toBus.empty() ? 0 : POLLOUT));
        int timeout = -1;
        if (const auto since = silentSince()) {
            const auto left = *since + bound_ - Clock::now();
            timeout = int(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        if (::poll(watched, 4, timeout) < 0 && errno != EINTR)
            break;
        now = Clock::now();
        if (watched[0].revents) {
            std::uint64_t woken = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &woken, sizeof woken);
            if (ending_)
                break;
            stopListening(); // no connection is coming
            continue;
        }
        if (const auto since = silentSince(); since && now - *since >= bound_) {
            relayLogger().logf(LogLevel::notice,
                               "the accessibility bus has not answered for {} ms: the toolkit's calls to it end",
                               bound_.count());
            silenced_ = true;
            if (!busGone())
                break;
            continue;
        }
        if (watched[1].revents) {
            const int taken = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (taken >= 0 && !ourOwn(taken)) {
                ::close(taken);
            } else if (taken >= 0) {
                client = taken;
                stopListening();
                bus = connectTo(bus_, bound_);
                heard = Clock::now();
                if (bus < 0) {
                    relayLogger().notice("the accessibility bus took no connection: the toolkit's is closed");
                    break;
                }
                continue;
            }
        }
        const auto gone = [](short revents) { return (revents & (POLLERR | POLLNVAL)) != 0; };
        if (client >= 0 && (gone(watched[2].revents) || ((watched[2].revents & POLLOUT) && !flush(client, toClient)) ||
                            ((watched[2].revents & (POLLIN | POLLHUP)) && !take(client, fromClient))))
            break;
        if (bus >= 0 && (gone(watched[3].revents) || ((watched[3].revents & POLLOUT) && !flush(bus, toBus)) ||
                         ((watched[3].revents & (POLLIN | POLLHUP)) && !take(bus, fromBus)))) {
            relayLogger().notice("the accessibility bus has gone: the toolkit's calls to it end");
            if (!busGone())
                break;
        }
    }
    // Both sides end: the toolkit's calls waiting on the bus end with "disconnected".
    for (int* side : {&client, &bus})
        if (*side >= 0) {
            ::shutdown(*side, SHUT_RDWR);
            closeDescriptor(*side);
        }
}

} // namespace parlane::platform
