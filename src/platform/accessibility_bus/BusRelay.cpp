#include "platform/accessibility_bus/BusRelay.h"

#include "platform/accessibility_bus/RelayMessages.h"
#include "platform/accessibility_bus/RelayQuestions.h"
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
#include <mutex>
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

} // namespace

struct BusRelay::Answers {
    Answers() : ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Answers() { closeDescriptor(ready); }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // Queues a whole message for the bus (or a call from it handed back, for the toolkit) and wakes the relay's thread.
    void give(std::string message, bool toToolkit = false)
    {
        if (message.empty())
            return;
        {
            const std::lock_guard lock(mutex);
            (toToolkit ? handedBack : waiting).push_back(std::move(message));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(ready, &one, sizeof one);
    }
    struct Taken {
        std::vector<std::string> toBus, toToolkit;
    };
    Taken take()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(ready, &count, sizeof count);
        const std::lock_guard lock(mutex);
        return {std::exchange(waiting, {}), std::exchange(handedBack, {})};
    }

    int ready; // an eventfd, readable while answers wait
    // Serials of the relay's own messages to the bus, with the top bit set: apart from those the toolkit's connection
    // counts up from 1, and never 0 (the bus and the caller match an answer by the serial it answers alone).
    std::atomic<std::uint32_t> serial{0};

private:
    std::mutex mutex;
    std::vector<std::string> waiting, handedBack;
};

namespace {

// The answer to one call, given once: what is given first, or where nothing is (dropped unanswered), what `dropped`
// fills in.
class OnceAnswer {
public:
    // Fills a reply's arguments; an empty one answers with the error `none` says, or where the call's bytes are kept
    // (`passOn`), hands the call on to the toolkit to answer.
    using Fill = std::function<bool(DBusMessage*)>;

    OnceAnswer(std::shared_ptr<BusRelay::Answers> answers, const MessageFraming::Head& call, Fill dropped,
               Refusal none, std::string passOn = {})
        : answers_(std::move(answers)), caller_(call.sender), serial_(call.serial), wanted_(call.replyExpected),
          dropped_(std::move(dropped)), none_(std::move(none)), passOn_(std::move(passOn))
    {
    }
    ~OnceAnswer() { give(dropped_); }
    // Answers with the error `none` says, where the call would otherwise be handed on.
    void refuse()
    {
        passOn_.clear();
        give(nullptr);
    }
    OnceAnswer(const OnceAnswer&) = delete;
    OnceAnswer& operator=(const OnceAnswer&) = delete;

    // `rewrite` (where there is one) rewrites the reply's bytes; an empty rewrite gives it up, as a failing fill does.
    void give(const Fill& fill, const std::function<std::string(std::string)>& rewrite = {})
    {
        if (given_.exchange(true))
            return;
        if (!fill && !passOn_.empty()) {
            answers_->give(std::move(passOn_), true);
            return;
        }
        if (!wanted_)
            return;
        if (!fill) {
            if (std::string refused = refusalReply(serial_, caller_, none_, answers_->serial++ | 0x80000000u);
                !refused.empty())
                answers_->give(std::move(refused));
            return;
        }
        const OwnedMessage reply(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
        if (!reply || !dbus_message_set_reply_serial(reply.get(), serial_) ||
            !dbus_message_set_destination(reply.get(), caller_.c_str()) || !fill(reply.get())) {
            if (!passOn_.empty())
                answers_->give(std::move(passOn_), true);
            return;
        }
        dbus_message_set_no_reply(reply.get(), true);
        std::string bytes = bytesOf(reply.get(), answers_->serial++ | 0x80000000u);
        if (rewrite && !bytes.empty() && (bytes = rewrite(std::move(bytes))).empty() && !passOn_.empty())
            answers_->give(std::move(passOn_), true);
        answers_->give(std::move(bytes));
    }

private:
    std::shared_ptr<BusRelay::Answers> answers_;
    std::string caller_;
    std::uint32_t serial_;
    bool wanted_;
    Fill dropped_;
    Refusal none_;
    std::string passOn_;
    std::atomic<bool> given_{false};
};

OnceAnswer::Fill boolean(bool value)
{
    return [value](DBusMessage* reply) {
        const dbus_bool_t held = value;
        return dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &held, DBUS_TYPE_INVALID) != 0;
    };
}

// The reply to `question` from `answer`, an object named on the bus by `busName`.
OnceAnswer::Fill tableFill(const TableQuestion& question, const TableReply& answer, const std::string& busName)
{
    using Asked = TableQuestion::Asked;
    switch (question.asked) {
    case Asked::childSelected:
    case Asked::cellSelected:
        return boolean(answer.selected);
    case Asked::rowExtent:
    case Asked::columnExtent:
        return
            [extent = question.asked == Asked::rowExtent ? answer.rowExtent : answer.columnExtent](DBusMessage* reply) {
                const dbus_int32_t value = extent;
                return dbus_message_append_args(reply, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID) != 0;
            };
    case Asked::childExtents:
        return [answer](DBusMessage* reply) {
            const dbus_bool_t found = true, selected = answer.selected;
            const dbus_int32_t row = answer.row, column = answer.column, rows = answer.rowExtent,
                               columns = answer.columnExtent;
            return dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &found, DBUS_TYPE_INT32, &row, DBUS_TYPE_INT32,
                                            &column, DBUS_TYPE_INT32, &rows, DBUS_TYPE_INT32, &columns,
                                            DBUS_TYPE_BOOLEAN, &selected, DBUS_TYPE_INVALID) != 0;
        };
    case Asked::count:
        return [count = answer.count](DBusMessage* reply) {
            DBusMessageIter arguments, variant;
            dbus_message_iter_init_append(reply, &arguments);
            const dbus_int32_t value = count;
            return dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "i", &variant) &&
                   dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &value) &&
                   dbus_message_iter_close_container(&arguments, &variant);
        };
    case Asked::table: // handed on
        return {};
    case Asked::children: // an empty list, its references written in as bytes (withReferences)
        return [](DBusMessage* reply) {
            DBusMessageIter arguments, array;
            dbus_message_iter_init_append(reply, &arguments);
            return dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "(so)", &array) &&
                   dbus_message_iter_close_container(&arguments, &array);
        };
    case Asked::selectedChild:
        if (busName.empty() || !dbus_validate_path(answer.child.c_str(), nullptr))
            return {};
        return [name = busName, path = answer.child](DBusMessage* reply) {
            DBusMessageIter arguments, reference;
            dbus_message_iter_init_append(reply, &arguments);
            const char* nameText = name.c_str();
            const char* pathText = path.c_str();
            return dbus_message_iter_open_container(&arguments, DBUS_TYPE_STRUCT, nullptr, &reference) &&
                   dbus_message_iter_append_basic(&reference, DBUS_TYPE_STRING, &nameText) &&
                   dbus_message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &pathText) &&
                   dbus_message_iter_close_container(&arguments, &reference);
        };
    }
    return {};
}

} // namespace

BusRelay::BusRelay(const std::string& bus, std::chrono::milliseconds bound, TextScroller scroller, TableReader tables)
    : bus_(localSockets(bus)), bound_(bound), scroller_(std::move(scroller)), table_(std::move(tables)),
      answers_(std::make_shared<Answers>())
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
    if (path.size() >= sizeof address.sun_path || listener_ < 0 || wake_ < 0 || answers_->ready < 0) {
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
    // The client's calls owed an answer, by serial: since when, whether the toolkit waits for it (bounded), and the
    // answer it reads.
    struct Owed {
        Clock::time_point since;
        Waited waited;
        std::string member;
    };
    std::map<std::uint32_t, Owed> owedReplies;
    // The bus's Accessible.GetInterfaces calls to the toolkit not yet answered, by caller and serial, since when; and
    // the name the bus gave the toolkit's connection (Hello's answer), by which its objects are named.
    std::map<std::pair<std::string, std::uint32_t>, Clock::time_point> interfacesAsked;
    std::string busName;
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
    bool busSound = true; // false once the bus has sent what is not sound D-Bus messages

    const auto answerRefusals = [&] {
        while (!owedLines.empty() && owedLines.front().first == Answer::refusal) {
            toClient += "ERROR\r\n"; // no file descriptors pass here
            owedLines.pop_front();
        }
    };
    const auto fromClient = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            if (clientBegan) {
                return clientMessages.read(bytes, [&](const MessageFraming::Head& head, std::string_view message) {
                    std::string rewritten;
                    if (head.type == DBUS_MESSAGE_TYPE_METHOD_RETURN && head.signature == "as" &&
                        interfacesAsked.erase(std::pair(head.destination, head.replySerial.value_or(0))) > 0)
                        rewritten = withSelection(message, head.serial);
                    if (!standingIn)
                        toBus.append(rewritten.empty() ? message : std::string_view(rewritten));
                    if (!head.replyExpected)
                        return;
                    if (standingIn) {
                        toClient += noReply(head.serial, ++ownSerial, kNoAnswer);
                    } else {
                        Waited waited = waitedFor(head);
                        waited.bounded = waited.bounded || !hello;
                        owedReplies.emplace(head.serial, Owed{now, waited, head.member});
                    }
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
                busSound = busMessages.read(bytes, [&](const MessageFraming::Head& head, std::string_view message) {
                    if (auto refused = refusal(head); refused || (refused = refusalOf(head, message))) {
                        relayLogger().logf(LogLevel::debug, "{}.{} from {} refused: {}", head.interface, head.member,
                                           head.sender, refused->why);
                        if (head.replyExpected)
                            toBus += refusalReply(head.serial, head.sender, *refused, answers_->serial++ | 0x80000000u);
                        return;
                    }
                    if (scroller_) {
                        if (const auto scroll = textScrollIn(head, message)) {
                            const auto answer = std::make_shared<OnceAnswer>(
                                answers_, head, boolean(false), Refusal{DBUS_ERROR_UNKNOWN_OBJECT, "no text there"});
                            scroller_(*scroll, [answer](std::optional<bool> done) {
                                answer->give(done ? boolean(*done) : nullptr);
                            });
                            return;
                        }
                    }
                    if (table_) {
                        if (const auto question = tableQuestionIn(head, message)) {
                            // Children the reader does not give are the toolkit's to tell.
                            const auto answer = std::make_shared<OnceAnswer>(
                                answers_, head, nullptr,
                                Refusal{DBUS_ERROR_FAILED, "no such table there, or no such child or cell of it"},
                                question->asked == TableQuestion::Asked::children ||
                                        question->asked == TableQuestion::Asked::table
                                    ? std::string(message)
                                    : std::string());
                            table_(*question,
                                   [answer, question = *question, name = busName](std::optional<TableReply> reply) {
                                       if (question.asked == TableQuestion::Asked::table) // the toolkit's, a table's
                                           return reply ? answer->give(nullptr) : answer->refuse();
                                       if (!reply || question.asked != TableQuestion::Asked::children)
                                           return answer->give(reply ? tableFill(question, *reply, name) : nullptr);
                                       answer->give(tableFill(question, *reply, name), [&](std::string bytes) {
                                           return name.empty() ? std::string()
                                                               : withReferences(std::move(bytes), name, reply->children);
                                       });
                                   });
                            return;
                        }
                        if (head.type == DBUS_MESSAGE_TYPE_METHOD_CALL && head.interface == "org.a11y.atspi.Accessible" &&
                            head.member == "GetInterfaces" && !head.sender.empty())
                            interfacesAsked.emplace(std::pair(head.sender, head.serial), now);
                    }
                    const auto owed = head.replySerial ? owedReplies.find(*head.replySerial) : owedReplies.end();
                    if (owed == owedReplies.end()) {
                        toClient.append(message);
                        return;
                    }
                    // An answer the toolkit reads unchecked, without the arguments it reads, is an error to it.
                    const char* reads = owed->second.waited.answer;
                    if (head.type == DBUS_MESSAGE_TYPE_METHOD_RETURN && reads && head.signature != reads) {
                        relayLogger().logf(LogLevel::notice,
                                           "the accessibility bus answered {} with ({}), not ({}): the toolkit is "
                                           "told it did not answer",
                                           owed->second.member, head.signature, reads);
                        toClient += noReply(*head.replySerial, ++ownSerial, "the accessibility bus answered amiss");
                    } else {
                        toClient.append(message);
                    }
                    if (head.replySerial == hello && head.signature == "s")
                        busName = firstString(message);
                    owedReplies.erase(owed);
                    connected = connected || head.replySerial == hello;
                });
                return busSound;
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
    // Since when the bus has owed an answer: for what the toolkit waits for (`bounded`), since the line or call owed
    // longest, whatever the bus sent meanwhile (a bus that sends signals, or a byte at a time, and never answers holds
    // the toolkit as long as a silent one), or with none owed, since the last byte of a message begun (owed whole);
    // for the rest, since the bus last said anything or answered a check. None while it owes none.
    const auto silentSince = [&](bool bounded) -> std::optional<Clock::time_point> {
        std::optional<Clock::time_point> owed;
        const auto since = [&owed](Clock::time_point at) { owed = owed ? std::min(*owed, at) : at; };
        if (bounded && !owedLines.empty())
            since(owedLines.front().second);
        for (const auto& [serial, call] : owedReplies)
            if (call.waited.bounded == bounded)
                since(call.since);
        if (bounded)
            return owed || !busMessages.midMessage() ? owed : std::optional(heard);
        if (!owed)
            return std::nullopt;
        return std::max({*owed, heard, checked});
    };
    constexpr std::size_t kWaiting = std::size_t(1) << 20; // read no more from a side while this waits for the other

    // The bus is gone or silent: before the connection was made, the toolkit's ends too (it fails to connect); after,
    // the relay answers what the bus owed, and what the toolkit asks from now on, itself.
    const auto busGone = [&] {
        ::shutdown(bus, SHUT_RDWR);
        closeDescriptor(bus);
        check.reset();
        busMessages = MessageFraming(); // what part of a message came is dropped with the bus
        if (!connected)
            return false;
        standingIn = true;
        toBus.clear();
        for (const auto& [serial, call] : owedReplies)
            toClient += noReply(serial, ++ownSerial, kNoAnswer);
        owedReplies.clear();
        return true;
    };

    for (;;) {
        // A call the toolkit does not wait for, owed longer than it waits for any, is no longer looked after.
        std::erase_if(owedReplies,
                      [&](const auto& owed) { return !owed.second.waited.bounded && now - owed.second.since > kLongestWait; });
        std::erase_if(interfacesAsked, [&](const auto& asked) { return now - asked.second > kLongestWait; });
        pollfd watched[6] = {{wake_, POLLIN, 0},  {listener_, POLLIN, 0}, {client, 0, 0},
                             {bus, 0, 0},         {-1, 0, 0},             {answers_->ready, POLLIN, 0}};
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
        if (::poll(watched, 6, timeout) < 0 && errno != EINTR)
            break;
        now = Clock::now();
        // Whether the bus had more to hand over this turn: an answer may be among it.
        const bool busSentMore = bus >= 0 && (watched[3].revents & POLLIN);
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
        if (watched[5].revents) {
            // Between whole messages: each side's pass only whole.
            auto [answers, handedBack] = answers_->take();
            for (const std::string& answer : answers)
                if (bus >= 0 && !standingIn)
                    toBus += answer;
            for (const std::string& call : handedBack)
                if (client >= 0)
                    toClient += call;
        }
        const auto gone = [](short revents) { return (revents & (POLLERR | POLLNVAL)) != 0; };
        if (client >= 0 && (gone(watched[2].revents) || ((watched[2].revents & POLLOUT) && !flush(client, toClient)) ||
                            ((watched[2].revents & (POLLIN | POLLHUP)) && !take(client, fromClient))))
            break;
        if (bus >= 0 && (gone(watched[3].revents) || ((watched[3].revents & POLLOUT) && !flush(bus, toBus)) ||
                         ((watched[3].revents & (POLLIN | POLLHUP)) && !take(bus, fromBus)))) {
            relayLogger().notice(busSound ? "the accessibility bus has gone: the toolkit's calls to it end"
                                          : "the accessibility bus sent what is not a sound D-Bus message: the "
                                            "toolkit's calls to it end");
            if (!busGone())
                break;
        }
        // Only once what came is read: a thread that was kept waiting for its turn finds the answer there. A bus that
        // never stops sending is judged all the same, a few times the bound on.
        if (const auto since = silentSince(true);
            since && now - *since >= bound_ && (!busSentMore || now - *since >= kCheckBound * bound_)) {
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
