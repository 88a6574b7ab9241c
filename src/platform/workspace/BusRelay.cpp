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
#include <initializer_list>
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
// The longest the toolkit waits for an answer, unless told otherwise (Qt's and libdbus's default, 25 s).
constexpr std::chrono::seconds kLongestWait{25};
// How many times the relay's bound the bus has to answer a check of the relay's own. Nothing of the toolkit's waits on
// it, and a loaded machine (our own transcription on every core) may keep the bus from its turn a while.
constexpr int kCheckBound = 5;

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

// A message's bytes, little-endian: its header fields (code, type 's', 'o' or 'g', text) after the reply's serial,
// and a body of one string or none.
struct Field {
    char code;
    char type;
    std::string_view text;
};
std::string messageBytes(std::uint8_t type, std::uint8_t flags, std::uint32_t serial,
                         std::optional<std::uint32_t> replySerial, std::initializer_list<Field> fields,
                         std::optional<std::string_view> body)
{
    std::string bytes{'l', char(type), char(flags), 1};
    const auto pad = [&bytes](std::size_t n) { bytes.append((n - bytes.size() % n) % n, '\0'); };
    const auto u32 = [&bytes, &pad](std::uint32_t value) {
        pad(4);
        for (int i = 0; i < 4; ++i)
            bytes += char(value >> (8 * i));
    };
    const auto field = [&](const Field& f) {
        pad(8);
        bytes += {f.code, 1, f.type, '\0'};
        if (f.type == 'g') {
            bytes += char(f.text.size());
        } else {
            u32(std::uint32_t(f.text.size()));
        }
        bytes.append(f.text);
        bytes += '\0';
    };
    u32(body ? std::uint32_t(4 + body->size() + 1) : 0);
    u32(serial);
    u32(0); // the fields' length, set below
    if (replySerial) {
        pad(8);
        bytes += {5, 1, 'u', '\0'};
        u32(*replySerial);
    }
    for (const Field& f : fields)
        field(f);
    if (body)
        field({8, 'g', "s"});
    const auto length = std::uint32_t(bytes.size() - 16);
    for (int i = 0; i < 4; ++i)
        bytes[12 + std::size_t(i)] = char(length >> (8 * i));
    pad(8);
    if (body) {
        u32(std::uint32_t(body->size()));
        bytes.append(*body);
        bytes += '\0';
    }
    return bytes;
}

constexpr std::string_view kBusName = "org.freedesktop.DBus";

// An error reply to call `serial`, from the bus, as the bus gives when a call's answer will not come.
std::string noReply(std::uint32_t serial, std::uint32_t ownSerial)
{
    return messageBytes(3, 1, ownSerial, serial, {{4, 's', "org.freedesktop.DBus.Error.NoReply"}, {7, 's', kBusName}},
                        "the accessibility bus did not answer");
}

// A connection's first call, Hello, to the bus.
std::string helloCall()
{
    return messageBytes(1, 0, 1, std::nullopt,
                        {{1, 'o', "/org/freedesktop/DBus"}, {2, 's', kBusName}, {3, 's', "Hello"}, {6, 's', kBusName}},
                        std::nullopt);
}

// Whether the toolkit's main thread waits for the call's answer: a call to the bus itself (Hello, GetNameOwner, which
// the bus answers at once), and the calls by which Qt's accessibility bridge sets itself up. Its other calls (a key's
// NotifyListenersSync to the registry, which waits on the screen reader) it gives up on itself, within 100 ms.
bool holdsTheToolkit(const MessageFraming::Head& call)
{
    return call.destination == kBusName ||
        (call.interface == "org.a11y.atspi.Registry" && call.member == "GetRegisteredEvents") ||
        (call.interface == "org.a11y.atspi.Socket" && call.member == "Embed");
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

// Moves what waits for `descriptor` there; false where it is gone.
bool flush(int descriptor, std::string& waiting)
{
    while (!waiting.empty()) {
        const ssize_t written = ::send(descriptor, waiting.data(), waiting.size(), MSG_NOSIGNAL);
        if (written < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        waiting.erase(0, std::size_t(written));
    }
    return true;
}

// Takes what `descriptor` has; false where it is gone or `onBytes` refuses what it sent.
template <typename OnBytes>
bool take(int descriptor, const OnBytes& onBytes)
{
    char piece[64 * 1024];
    const ssize_t got = ::recv(descriptor, piece, sizeof piece, 0);
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    return got > 0 && onBytes(std::string_view(piece, std::size_t(got)));
}

using Clock = std::chrono::steady_clock;

// Whether the bus itself still answers, asked on a connection of its own: it authenticates and says Hello, which the
// bus answers itself, within `bound` (the connection's queue waited for no longer than `connecting`).
class BusCheck {
public:
    enum class Result { waiting, answered, unanswered };

    BusCheck(const std::vector<LocalSocket>& bus, std::chrono::milliseconds connecting, std::chrono::milliseconds bound)
        : started_(Clock::now()), deadline_(started_ + bound), descriptor_(connectTo(bus, connecting))
    {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ = std::string(1, '\0') + "AUTH EXTERNAL ";
        for (const char digit : std::to_string(::geteuid()))
            out_ += {kHex[digit >> 4], kHex[digit & 15]};
        out_ += "\r\n";
    }
    ~BusCheck() { closeDescriptor(descriptor_); }
    BusCheck(const BusCheck&) = delete;
    BusCheck& operator=(const BusCheck&) = delete;

    Clock::time_point started() const { return started_; }
    // When the check ends unanswered; now where it could not be made.
    Clock::time_point deadline() const { return descriptor_ < 0 ? started_ : deadline_; }
    pollfd watched() const { return {descriptor_, short(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0}; }

    // After a poll that watched it.
    Result step(short revents, Clock::time_point now)
    {
        if (descriptor_ < 0 || (revents & (POLLERR | POLLNVAL)) || ((revents & POLLOUT) && !flush(descriptor_, out_)))
            return Result::unanswered;
        if ((revents & (POLLIN | POLLHUP)) && !take(descriptor_, [this](std::string_view bytes) { return read(bytes); }))
            return result_ == Result::answered ? result_ : Result::unanswered;
        if (result_ == Result::waiting && now >= deadline_)
            return Result::unanswered;
        return result_;
    }

private:
    bool read(std::string_view bytes)
    {
        if (!began_) {
            if (gather(line_, bytes) != Line::whole)
                return line_.size() <= kLongestLine;
            if (!line_.starts_with("OK ")) { // refused: still, the bus answered
                result_ = Result::answered;
                return true;
            }
            began_ = true;
            out_ += "BEGIN\r\n" + helloCall();
        }
        return replies_.read(bytes, [this](const MessageFraming::Head& head) {
            if (head.type == 2 && head.replySerial == 1u)
                result_ = Result::answered;
        });
    }

    Clock::time_point started_;
    Clock::time_point deadline_;
    int descriptor_;
    std::string out_;
    std::string line_;
    bool began_ = false;
    MessageFraming replies_;
    Result result_ = Result::waiting;
};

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
        // The fields read: the reply's serial (5, a UINT32); the interface, member and destination (2, 3, 6, STRINGs).
        const char type = signatureLength == 1 && at + 3 <= data.size() ? data[at + 1] : '\0';
        const std::size_t value = (at + 3 + 3) / 4 * 4;
        if ((code == 5 && type == 'u') || ((code == 2 || code == 3 || code == 6) && type == 's')) {
            if (value + 4 > data.size())
                return false;
            const std::uint32_t number = word(data, value, little);
            if (code == 5) {
                head.replySerial = number;
            } else {
                if (number > data.size() - value - 4)
                    return false;
                (code == 2 ? head.interface : code == 3 ? head.member : head.destination) =
                    std::string(data.substr(value + 4, number));
            }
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
    // The client's calls owed an answer, by serial: since when, and whether the toolkit waits for it (bounded).
    struct Owed {
        Clock::time_point since;
        bool bounded;
    };
    std::map<std::uint32_t, Owed> owedReplies;
    Clock::time_point heard = Clock::now(); // when the bus last said anything
    Clock::time_point now = heard;
    Clock::time_point checked{};            // when the bus last answered a check of its own
    std::optional<BusCheck> check;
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
                        owedReplies.emplace(head.serial, Owed{now, !hello || holdsTheToolkit(head)});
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
    // Since when the bus has owed an answer and said nothing: for what the toolkit waits for (`bounded`), or for the
    // rest, since it last answered a check too; none while it owes none.
    const auto silentSince = [&](bool bounded) -> std::optional<Clock::time_point> {
        std::optional<Clock::time_point> owed;
        if (bounded && !owedLines.empty())
            owed = owedLines.front().second;
        for (const auto& [serial, call] : owedReplies)
            if (call.bounded == bounded)
                owed = owed ? std::min(*owed, call.since) : call.since;
        if (!owed)
            return std::nullopt;
        return std::max({*owed, heard, bounded ? heard : checked});
    };
    constexpr std::size_t kWaiting = std::size_t(1) << 20; // read no more from a side while this waits for the other

    // The bus is gone or silent: before the connection was made, the toolkit's ends too (it fails to connect); after,
    // the relay answers what the bus owed, and what the toolkit asks from now on, itself.
    const auto busGone = [&] {
        ::shutdown(bus, SHUT_RDWR);
        closeDescriptor(bus);
        check.reset();
        if (!connected)
            return false;
        standingIn = true;
        toBus.clear();
        for (const auto& [serial, call] : owedReplies)
            toClient += noReply(serial, ++ownSerial);
        owedReplies.clear();
        return true;
    };

    for (;;) {
        // A call the toolkit does not wait for, owed longer than it waits for any, is no longer looked after.
        std::erase_if(owedReplies,
                      [&](const auto& owed) { return !owed.second.bounded && now - owed.second.since > kLongestWait; });
        pollfd watched[5] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {client, 0, 0}, {bus, 0, 0}, {-1, 0, 0}};
        if (client >= 0)
            watched[2].events = short((toBus.size() < kWaiting ? POLLIN : 0) | (toClient.empty() ? 0 : POLLOUT));
        if (bus >= 0)
            watched[3].events = short((toClient.size() < kWaiting ? POLLIN : 0) | (toBus.empty() ? 0 : POLLOUT));
        std::optional<Clock::time_point> due;
        const auto byThen = [&due](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
        if (const auto since = silentSince(true))
            byThen(*since + bound_);
        if (check) {
            watched[4] = check->watched();
            byThen(check->deadline());
        } else if (const auto since = silentSince(false)) {
            byThen(*since + bound_);
        }
        int timeout = -1;
        if (due) {
            const auto left = *due - Clock::now();
            timeout = int(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        if (::poll(watched, 5, timeout) < 0 && errno != EINTR)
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
        // Only once what came is read: a thread that was kept waiting for its turn finds the answer there.
        if (const auto since = silentSince(true); since && now - *since >= bound_) {
            relayLogger().logf(LogLevel::notice,
                               "the accessibility bus has not answered for {} ms: the toolkit's calls to it end",
                               bound_.count());
            silenced_ = true;
            if (!busGone())
                break;
        }
        // A call the toolkit gave up on may be answered late (a screen reader that takes its time over a key): the
        // bus is left only where it does not answer a call of its own either.
        if (check) {
            const BusCheck::Result result = check->step(watched[4].revents, now);
            if (result != BusCheck::Result::waiting) {
                const bool answered = result == BusCheck::Result::answered || heard >= check->started();
                check.reset();
                if (answered) {
                    checked = now;
                } else {
                    relayLogger().logf(LogLevel::notice,
                                       "the accessibility bus did not answer a call of its own within {} ms: the "
                                       "toolkit's calls to it end",
                                       (kCheckBound * bound_).count());
                    silenced_ = true;
                    if (!busGone())
                        break;
                }
            }
        } else if (const auto since = silentSince(false); since && now - *since >= bound_) {
            check.emplace(bus_, bound_, kCheckBound * bound_);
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
