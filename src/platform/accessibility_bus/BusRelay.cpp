#include "platform/accessibility_bus/BusRelay.h"

#include "platform/accessibility_bus/MenuRoles.h"
#include "platform/accessibility_bus/RelayAnswers.h"
#include "platform/accessibility_bus/RelayMessages.h"
#include "platform/accessibility_bus/RelayRules.h"
#include "platform/log/Logger.h"

#include <dbus/dbus.h>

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
#include <memory>
#include <set>
#include <utility>

namespace parlane::platform {

namespace {

using namespace relay;

const Logger& relayLogger()
{
    static const Logger log("BusRelay");
    return log;
}

// The longest authentication line we pass.
constexpr std::size_t kLongestLine = 16 * 1024;
// The longest the toolkit waits for an answer, unless told otherwise (Qt's and libdbus's default, 25 s).
constexpr std::chrono::seconds kLongestWait{25};
// How many times the relay's bound the bus has to answer a check of the relay's own. Nothing of the toolkit's waits on
// it, and a loaded machine (our own transcription on every core) may keep the bus from its turn a while.
constexpr int kCheckBound = 5;

// An error reply to call `serial`, from the bus, as the bus gives when a call's answer will not come.
std::string noReply(std::uint32_t serial, std::uint32_t ownSerial, const char* why)
{
    const OwnedMessage reply(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR));
    if (!reply || !dbus_message_set_error_name(reply.get(), DBUS_ERROR_NO_REPLY) ||
        !dbus_message_set_reply_serial(reply.get(), serial) || !dbus_message_set_sender(reply.get(), DBUS_SERVICE_DBUS) ||
        !dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &why, DBUS_TYPE_INVALID))
        return {};
    dbus_message_set_no_reply(reply.get(), true);
    return bytesOf(reply.get(), ownSerial);
}
constexpr const char* kNoAnswer = "the accessibility bus did not answer";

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
        if (std::size_t(written) == waiting.size())
            emptied(waiting);
        else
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
        return replies_.read(bytes, [this](const MessageFraming::Head& head, std::string_view) {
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

// The toolkit's one connection, passed through to the bus on the relay's thread: both sides' bytes as they wait to be
// sent, the authentication lines, and the calls each side owes the other an answer for.
class Passage {
public:
    Passage(const std::vector<LocalSocket>& bus, std::chrono::milliseconds bound, Answerers answerers,
            std::shared_ptr<AnswerQueue> answers, std::atomic<bool>& silenced)
        : busSockets_(bus), bound_(bound), answerers_(std::move(answerers)), answers_(std::move(answers)),
          silenced_(silenced)
    {
    }
    // Both sides end: the toolkit's calls waiting on the bus end with "disconnected".
    ~Passage()
    {
        for (int* side : {&client_, &bus_})
            if (*side >= 0) {
                ::shutdown(*side, SHUT_RDWR);
                closeDescriptor(*side);
            }
    }
    Passage(const Passage&) = delete;
    Passage& operator=(const Passage&) = delete;

    // Takes the toolkit's connection and connects to the bus; false where the bus takes none.
    bool open(int client)
    {
        client_ = client;
        bus_ = connectTo(busSockets_, bound_);
        heard_ = Clock::now();
        if (bus_ < 0) {
            relayLogger().notice("the accessibility bus took no connection: the toolkit's is closed");
            return false;
        }
        return true;
    }

    // What to watch of the two sides and the check of the bus this turn; how long to wait at most (-1: no bound).
    int watch(pollfd& client, pollfd& bus, pollfd& check);
    // The turn's time, after the poll.
    void turned() { now_ = Clock::now(); }
    // After a poll that watched what `watch` said, with the answers given meanwhile where `answered`: false where the
    // passage ends.
    bool step(short client, short bus, short check, bool answered);

private:
    // Of the client: what it sent, a whole authentication line of it, a whole message of it.
    bool fromClient(std::string_view bytes);
    void clientCommand();
    void clientMessage(const MessageFraming::Head& head, std::string_view message);
    // Of the bus: what it sent, a whole message of it, and one that is the toolkit's to read.
    bool fromBus(std::string_view bytes);
    void busMessage(const MessageFraming::Head& head, std::string_view message);
    void toToolkit(const MessageFraming::Head& head, std::string_view message);
    void answerRefusals();
    void takeAnswers();
    bool flushToBus();
    std::optional<Clock::time_point> silentSince(bool bounded) const;
    bool busGone();
    // The bus judged: silent while the toolkit waits, or not answering a check of its own; false where the passage
    // ends.
    bool judgeSilence(bool busSentMore);
    bool followCheck(short revents);

    const std::vector<LocalSocket>& busSockets_;
    const std::chrono::milliseconds bound_;
    const Answerers answerers_;
    const std::shared_ptr<AnswerQueue> answers_;
    std::atomic<bool>& silenced_;

    int client_ = -1;
    int bus_ = -1;
    std::string toBus_, toClient_;
    // How many bytes have been written to the bus; the answers given for it that are kept until their last byte is,
    // by where that byte is in what was written and is to be.
    std::uint64_t busWritten_ = 0;
    std::deque<std::pair<std::uint64_t, std::shared_ptr<Delivery>>> delivering_;
    // Until the client's BEGIN, authentication lines: each of the client's is owed a line, the bus's or our refusal.
    enum class Answer { bus, refusal };
    std::deque<std::pair<Answer, Clock::time_point>> owedLines_;
    std::string clientLine_, busLine_;
    bool clientGreeted_ = false; // its first byte, a NUL, has passed
    bool clientBegan_ = false;
    MessageFraming clientMessages_, busMessages_;
    // The client's calls owed an answer, by serial: since when, whether the toolkit waits for it (bounded), and the
    // answer it reads.
    struct Owed {
        Clock::time_point since;
        Waited waited;
        std::string member;
    };
    std::map<std::uint32_t, Owed> owedReplies_;
    // The bus's calls to the toolkit whose answers the relay reads, not yet answered, by caller and serial (what the
    // objects offer, their roles): since when, of what, and which.
    struct Asked {
        Clock::time_point since;
        std::string path, member;
    };
    std::map<std::pair<std::string, std::uint32_t>, Asked> toolkitAsked_;
    // The objects the toolkit said are tables, by path: a few (the program's lists), each once.
    std::set<std::string> tables_;
    // Reads the toolkit's answer to such a call: the table it says, where it says one; the answer as it goes on (empty:
    // as it came).
    std::string toolkitAnswered(const Asked& asked, const MessageFraming::Head& head, std::string_view message);
    // The name the bus gave the toolkit's connection (Hello's answer), by which its objects are named.
    std::string busName_;
    Clock::time_point heard_ = Clock::now(); // when the bus last said anything
    Clock::time_point now_ = heard_;
    Clock::time_point checked_{};            // when the bus last answered a check of its own
    std::optional<BusCheck> check_;
    std::optional<std::uint32_t> hello_; // the client's first call, Hello: the connection is made once it is answered
    bool connected_ = false;
    // Once the bus has gone after the connection was made: the relay answers each call itself, with an error. Qt 6.4
    // aborts where its connection ends while its bridge sets itself up (a call it makes there on a closed connection
    // fails a check of libdbus's, which is fatal), so the toolkit's connection stays open until the toolkit ends it.
    bool standingIn_ = false;
    std::uint32_t ownSerial_ = 0;
    bool busSound_ = true; // false once the bus has sent what is not sound D-Bus messages
};

constexpr std::size_t kWaiting = std::size_t(1) << 20; // read no more from a side while this waits for the other

int Passage::watch(pollfd& client, pollfd& bus, pollfd& check)
{
    // A call the toolkit does not wait for, owed longer than it waits for any, is no longer looked after.
    std::erase_if(owedReplies_, [&](const auto& owed) {
        return !owed.second.waited.bounded && now_ - owed.second.since > kLongestWait;
    });
    std::erase_if(toolkitAsked_, [&](const auto& asked) { return now_ - asked.second.since > kLongestWait; });
    client = {client_, 0, 0};
    bus = {bus_, 0, 0};
    check = {-1, 0, 0};
    if (client_ >= 0)
        client.events = short((toBus_.size() < kWaiting ? POLLIN : 0) | (toClient_.empty() ? 0 : POLLOUT));
    if (bus_ >= 0)
        bus.events = short((toClient_.size() < kWaiting ? POLLIN : 0) | (toBus_.empty() ? 0 : POLLOUT));
    std::optional<Clock::time_point> due;
    const auto byThen = [&due](Clock::time_point at) { due = due ? std::min(*due, at) : at; };
    if (const auto since = silentSince(true))
        byThen(*since + bound_);
    if (check_) {
        check = check_->watched();
        byThen(check_->deadline());
    } else if (const auto since = silentSince(false)) {
        byThen(*since + bound_);
    }
    if (!due)
        return -1;
    const auto left = *due - Clock::now();
    return int(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

bool Passage::step(short client, short bus, short check, bool answered)
{
    // Whether the bus had more to hand over this turn: an answer may be among it.
    const bool busSentMore = bus_ >= 0 && (bus & POLLIN);
    if (answered)
        takeAnswers();
    const auto gone = [](short revents) { return (revents & (POLLERR | POLLNVAL)) != 0; };
    const auto readClient = [this](std::string_view bytes) { return fromClient(bytes); };
    const auto readBus = [this](std::string_view bytes) { return fromBus(bytes); };
    if (client_ >= 0 && (gone(client) || ((client & POLLOUT) && !flush(client_, toClient_)) ||
                         ((client & (POLLIN | POLLHUP)) && !take(client_, readClient))))
        return false;
    if (bus_ >= 0 && (gone(bus) || ((bus & POLLOUT) && !flushToBus()) ||
                      ((bus & (POLLIN | POLLHUP)) && !take(bus_, readBus)))) {
        relayLogger().notice(busSound_ ? "the accessibility bus has gone: the toolkit's calls to it end"
                                       : "the accessibility bus sent what is not a sound D-Bus message: the "
                                         "toolkit's calls to it end");
        if (!busGone())
            return false;
    }
    return judgeSilence(busSentMore) && followCheck(check);
}

void Passage::takeAnswers()
{
    // Between whole messages: each side's pass only whole.
    auto [answers, handedBack] = answers_->take();
    for (AnswerQueue::ToBus& answer : answers)
        if (bus_ >= 0 && !standingIn_) {
            toBus_ += answer.message;
            if (answer.delivery)
                delivering_.emplace_back(busWritten_ + toBus_.size(), std::move(answer.delivery));
        }
    for (const std::string& call : handedBack)
        if (client_ >= 0)
            toClient_ += call;
}

bool Passage::flushToBus()
{
    const std::size_t waiting = toBus_.size();
    const bool flushed = flush(bus_, toBus_);
    busWritten_ += waiting - toBus_.size();
    while (!delivering_.empty() && delivering_.front().first <= busWritten_)
        delivering_.pop_front();
    return flushed;
}

void Passage::answerRefusals()
{
    while (!owedLines_.empty() && owedLines_.front().first == Answer::refusal) {
        toClient_ += "ERROR\r\n"; // no file descriptors pass here
        owedLines_.pop_front();
    }
}

bool Passage::fromClient(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (clientBegan_)
            return clientMessages_.read(bytes, [this](const MessageFraming::Head& head, std::string_view message) {
                clientMessage(head, message);
            });
        if (!clientGreeted_) {
            if (bytes.front() != '\0')
                return false;
            clientGreeted_ = true;
            toBus_ += '\0';
            bytes.remove_prefix(1);
            continue;
        }
        if (const Line line = gather(clientLine_, bytes); line != Line::whole)
            return line == Line::partial;
        clientCommand();
    }
    return true;
}

void Passage::clientCommand()
{
    std::string_view command = clientLine_;
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
        command.remove_suffix(1);
    if (command == "NEGOTIATE_UNIX_FD") {
        owedLines_.emplace_back(Answer::refusal, now_);
    } else {
        toBus_ += clientLine_;
        if (command == "BEGIN")
            clientBegan_ = true;
        else
            owedLines_.emplace_back(Answer::bus, now_);
    }
    clientLine_.clear();
    answerRefusals();
}

void Passage::clientMessage(const MessageFraming::Head& head, std::string_view message)
{
    std::string rewritten;
    if (const auto asked = head.type == DBUS_MESSAGE_TYPE_METHOD_RETURN
            ? toolkitAsked_.find(std::pair(head.destination, head.replySerial.value_or(0)))
            : toolkitAsked_.end();
        asked != toolkitAsked_.end()) {
        rewritten = toolkitAnswered(asked->second, head, message);
        toolkitAsked_.erase(asked);
    }
    if (!standingIn_)
        toBus_.append(rewritten.empty() ? message : std::string_view(rewritten));
    if (!head.replyExpected)
        return;
    if (standingIn_) {
        toClient_ += noReply(head.serial, ++ownSerial_, kNoAnswer);
    } else {
        Waited waited = waitedFor(head);
        waited.bounded = waited.bounded || !hello_;
        owedReplies_.emplace(head.serial, Owed{now_, waited, head.member});
    }
    if (!hello_)
        hello_ = head.serial;
}

bool Passage::fromBus(std::string_view bytes)
{
    heard_ = now_;
    while (!bytes.empty()) {
        if (clientBegan_ && owedLines_.empty()) {
            busSound_ = busMessages_.read(bytes, [this](const MessageFraming::Head& head, std::string_view message) {
                busMessage(head, message);
            });
            return busSound_;
        }
        if (const Line line = gather(busLine_, bytes); line != Line::whole)
            return line == Line::partial;
        toClient_ += busLine_;
        busLine_.clear();
        if (!owedLines_.empty())
            owedLines_.pop_front();
        answerRefusals();
    }
    return true;
}

void Passage::busMessage(const MessageFraming::Head& head, std::string_view message)
{
    if (auto refused = refusal(head); refused || (refused = refusalOf(head, message))) {
        relayLogger().logf(LogLevel::debug, "{}.{} from {} refused: {}", head.interface, head.member, head.sender,
                           refused->why);
        if (head.replyExpected)
            toBus_ += refusalReply(head.serial, head.sender, *refused, answers_->ownSerial());
        return;
    }
    if (answerOnBehalf(head, message, answerers_, tables_.contains(head.path), answers_, busName_))
        return;
    const TablesAnswered& answered = answerers_.answered;
    const bool interfaces = head.member == "GetInterfaces" && (answered.selection || answered.children);
    // A role is asked after, whether or not of a table: the toolkit's answer for a menu is rewritten.
    const bool role = head.member == "GetRole" || head.member == "GetRoleName";
    if (((answerers_.tables && interfaces) || role) && head.type == DBUS_MESSAGE_TYPE_METHOD_CALL &&
        head.interface == "org.a11y.atspi.Accessible" && !head.sender.empty())
        toolkitAsked_.emplace(std::pair(head.sender, head.serial), Asked{now_, head.path, head.member});
    toToolkit(head, message);
}

std::string Passage::toolkitAnswered(const Asked& asked, const MessageFraming::Head& head, std::string_view message)
{
    constexpr std::size_t kTablesKept = 256; // beyond, the oldest are long gone: all are learnt again
    const bool interfaces = asked.member == "GetInterfaces" && head.signature == "as";
    if (asked.member != "GetInterfaces" && readsAsMenu(asked.path))
        return asMenu(message, head.serial);
    if (answerers_.tables && answerers_.answered.children && saysTable(asked.member, message)) {
        if (tables_.size() >= kTablesKept)
            tables_.clear();
        tables_.insert(asked.path);
    }
    return interfaces && answerers_.answered.selection ? withSelection(message, head.serial) : std::string();
}

void Passage::toToolkit(const MessageFraming::Head& head, std::string_view message)
{
    const auto owed = head.replySerial ? owedReplies_.find(*head.replySerial) : owedReplies_.end();
    if (owed == owedReplies_.end()) {
        toClient_.append(message);
        return;
    }
    // An answer the toolkit reads unchecked, without the arguments it reads, is an error to it.
    const char* reads = owed->second.waited.answer;
    if (head.type == DBUS_MESSAGE_TYPE_METHOD_RETURN && reads && head.signature != reads) {
        relayLogger().logf(LogLevel::notice,
                           "the accessibility bus answered {} with ({}), not ({}): the toolkit is told it did not "
                           "answer",
                           owed->second.member, head.signature, reads);
        toClient_ += noReply(*head.replySerial, ++ownSerial_, "the accessibility bus answered amiss");
    } else {
        toClient_.append(message);
    }
    if (head.replySerial == hello_ && head.signature == "s")
        busName_ = firstString(message);
    owedReplies_.erase(owed);
    connected_ = connected_ || head.replySerial == hello_;
}

// Since when the bus has owed an answer: for what the toolkit waits for (`bounded`), since the line or call owed
// longest, whatever the bus sent meanwhile (a bus that sends signals, or a byte at a time, and never answers holds
// the toolkit as long as a silent one), or with none owed, since the last byte of a message begun (owed whole); for
// the rest, since the bus last said anything or answered a check. None while it owes none.
std::optional<Clock::time_point> Passage::silentSince(bool bounded) const
{
    std::optional<Clock::time_point> owed;
    const auto since = [&owed](Clock::time_point at) { owed = owed ? std::min(*owed, at) : at; };
    if (bounded && !owedLines_.empty())
        since(owedLines_.front().second);
    for (const auto& [serial, call] : owedReplies_)
        if (call.waited.bounded == bounded)
            since(call.since);
    if (bounded)
        return owed || !busMessages_.midMessage() ? owed : std::optional(heard_);
    if (!owed)
        return std::nullopt;
    return std::max({*owed, heard_, checked_});
}

// The bus is gone or silent: before the connection was made, the toolkit's ends too (it fails to connect); after, the
// relay answers what the bus owed, and what the toolkit asks from now on, itself.
bool Passage::busGone()
{
    ::shutdown(bus_, SHUT_RDWR);
    closeDescriptor(bus_);
    check_.reset();
    busMessages_ = MessageFraming(); // what part of a message came is dropped with the bus
    if (!connected_)
        return false;
    standingIn_ = true;
    toBus_.clear();
    delivering_.clear(); // never to be
    for (const auto& [serial, call] : owedReplies_)
        toClient_ += noReply(serial, ++ownSerial_, kNoAnswer);
    owedReplies_.clear();
    return true;
}

bool Passage::judgeSilence(bool busSentMore)
{
    // Only once what came is read: a thread that was kept waiting for its turn finds the answer there. A bus that
    // never stops sending is judged all the same, a few times the bound on.
    if (const auto since = silentSince(true);
        since && now_ - *since >= bound_ && (!busSentMore || now_ - *since >= kCheckBound * bound_)) {
        relayLogger().logf(LogLevel::notice,
                           "the accessibility bus has not answered for {} ms: the toolkit's calls to it end",
                           bound_.count());
        silenced_ = true;
        if (!busGone())
            return false;
    }
    return true;
}

bool Passage::followCheck(short revents)
{
    // A call the toolkit gave up on may be answered late (a screen reader that takes its time over a key): the bus is
    // left only where it does not answer a call of its own either.
    if (!check_) {
        if (const auto since = silentSince(false); since && now_ - *since >= bound_)
            check_.emplace(busSockets_, bound_, kCheckBound * bound_);
        return true;
    }
    const BusCheck::Result result = check_->step(revents, now_);
    if (result == BusCheck::Result::waiting)
        return true;
    const bool answered = result == BusCheck::Result::answered || heard_ >= check_->started();
    check_.reset();
    if (answered) {
        checked_ = now_;
        return true;
    }
    relayLogger().logf(LogLevel::notice,
                       "the accessibility bus did not answer a call of its own within {} ms: the toolkit's calls to "
                       "it end",
                       (kCheckBound * bound_).count());
    silenced_ = true;
    return busGone();
}

} // namespace

BusRelay::BusRelay(const std::string& bus, std::chrono::milliseconds bound, TextScroller scroller, TableReader tables,
                   TablesAnswered answered, TextReader texts)
    : bus_(localSockets(bus)), bound_(bound), scroller_(std::move(scroller)), table_(std::move(tables)),
      answered_(answered), texts_(std::move(texts)), answers_(std::make_shared<AnswerQueue>())
{
    refusedCalls(); // read here at the start, not at the bus's first call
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
    if (path.size() >= sizeof address.sun_path || listener_ < 0 || wake_ < 0 || answers_->ready() < 0) {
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
    Passage passage(bus_, bound_, {scroller_, table_, answered_, texts_}, answers_, silenced_);
    for (;;) {
        pollfd watched[6] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {}, {}, {}, {answers_->ready(), POLLIN, 0}};
        const int timeout = passage.watch(watched[2], watched[3], watched[4]);
        if (::poll(watched, 6, timeout) < 0 && errno != EINTR)
            break;
        passage.turned();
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
                stopListening();
                if (!passage.open(taken))
                    break;
                continue;
            }
        }
        if (!passage.step(watched[2].revents, watched[3].revents, watched[4].revents, watched[5].revents != 0))
            break;
    }
}

} // namespace parlane::platform
