// The relay in front of the accessibility bus (BusRelay): it reads the framing of the messages that pass, passes a
// bus through for the toolkit's own connection with no file descriptors, and ends the connection once the bus owes an
// answer and goes silent, so that calls waiting on it end instead of holding their caller.
#include "platform/accessibility_bus/BusRelay.h"

#include "support/WaitUntil.h"
#include "support/dbus/Calls.h"
#include "support/dbus/OwnBus.h"
#include "support/dbus/SilencingSocket.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace parlane::platform;
using parlane::testing::OwnBus;
using parlane::testing::SilencingSocket;
using parlane::testing::Disconnect;
using parlane::testing::answerTo;
using parlane::testing::waitLimit;
using parlane::testing::waitLimitMs;
using parlane::testing::waitUntil;

namespace {

using namespace std::chrono_literals;

// A D-Bus message's bytes, as a connection sends them.
struct MessageBytes {
    bool little = true;
    std::string bytes;

    void pad(std::size_t n)
    {
        while (bytes.size() % n)
            bytes += '\0';
    }
    void u32(std::uint32_t value)
    {
        pad(4);
        for (int i = 0; i < 4; ++i)
            bytes += char(little ? value >> (8 * i) : value >> (8 * (3 - i)));
    }
    void string(const std::string& text)
    {
        u32(std::uint32_t(text.size()));
        bytes += text;
        bytes += '\0';
    }
    void signature(const std::string& text)
    {
        bytes += char(text.size());
        bytes += text;
        bytes += '\0';
    }
    void field(char code, const std::string& type, const std::function<void(MessageBytes&)>& value)
    {
        pad(8);
        bytes += code;
        signature(type);
        value(*this);
    }
};

// The path of the messages written here that name one.
const std::string kRoot = "/org/a11y/atspi/accessible/root";

// A call's names, written as header fields where given.
struct Names {
    std::string destination, interface, member;
};

// A message, written field by field: what a sound one holds, and where the test says so what makes it unsound.
struct Spec {
    bool little = true;
    std::uint8_t type = 1; // 1 method call, 2 return, 3 error, 4 signal
    std::uint8_t flags = 0;
    std::uint32_t serial = 1;
    std::optional<std::uint32_t> replySerial;
    Names names;
    std::string signature; // of the body
    std::string body;      // its bytes, from an 8-aligned start
    std::optional<std::uint32_t> unixFds;
};

// The bytes of a string argument.
std::string stringBody(bool little, const std::string& text)
{
    MessageBytes m{little, {}};
    m.string(text);
    return m.bytes;
}

std::string message(const Spec& spec)
{
    MessageBytes m{spec.little, {spec.little ? 'l' : 'B', char(spec.type), char(spec.flags), 1}};
    m.u32(std::uint32_t(spec.body.size()));
    m.u32(spec.serial);
    m.u32(0); // the fields' length, below
    if (spec.type == 1 || spec.type == 4)
        m.field(1, "o", [](MessageBytes& f) { f.string(kRoot); });
    // A field of a kind no bus sends yet, holding a structure: it is passed over.
    m.field(char(200), "(sai)", [](MessageBytes& f) {
        f.pad(8);
        f.string("later");
        f.u32(8);
        f.u32(1);
        f.u32(2);
    });
    if (spec.replySerial)
        m.field(5, "u", [&](MessageBytes& f) { f.u32(*spec.replySerial); });
    if (spec.type == 3)
        m.field(4, "s", [](MessageBytes& f) { f.string("org.freedesktop.DBus.Error.Failed"); });
    for (const auto& [code, text] :
         {std::pair{6, spec.names.destination}, {2, spec.names.interface}, {3, spec.names.member}}) {
        if (!text.empty())
            m.field(char(code), "s", [&](MessageBytes& f) { f.string(text); });
    }
    if (!spec.signature.empty())
        m.field(8, "g", [&](MessageBytes& f) { f.signature(spec.signature); });
    if (spec.unixFds)
        m.field(9, "u", [&](MessageBytes& f) { f.u32(*spec.unixFds); });
    MessageBytes length{spec.little, {}};
    length.u32(std::uint32_t(m.bytes.size() - 16));
    m.bytes.replace(12, 4, length.bytes);
    m.pad(8);
    return m.bytes + spec.body;
}

bool sameHead(const MessageFraming::Head& a, const MessageFraming::Head& b)
{
    return a.type == b.type && a.replyExpected == b.replyExpected && a.serial == b.serial &&
        a.replySerial == b.replySerial && a.destination == b.destination && a.interface == b.interface &&
        a.member == b.member && a.signature == b.signature && a.sender == b.sender && a.path == b.path;
}

TEST(BusRelay, TheFramingHandsOnEachSoundMessageWholeAndWhetherItIsOwedAnAnswer)
{
    const Names embed{"org.a11y.atspi.Registry", "org.a11y.atspi.Socket", "Embed"};
    const Names event{"", "org.a11y.atspi.Event.Focus", "Focus"};
    const std::vector<Spec> specs{
        {true, 1, 0, 7, std::nullopt, embed, "s", stringBody(true, "body"), std::nullopt},
        {false, 1, 1, 8, std::nullopt, embed, "", "", std::nullopt},
        {false, 2, 0, 9, 7, {}, "s", stringBody(false, std::string(300, 'x')), std::nullopt},
        {false, 3, 0, 10, 70000, {}, "s", stringBody(false, "e"), std::nullopt},
        {true, 4, 1, 11, std::nullopt, event, "s", stringBody(true, "signal"), std::nullopt},
    };
    const std::vector<MessageFraming::Head> expected{
        {1, true, 7, std::nullopt, embed.destination, embed.interface, embed.member, "s", "", kRoot},
        {1, false, 8, std::nullopt, embed.destination, embed.interface, embed.member, "", "", kRoot},
        {2, false, 9, 7, "", "", "", "s", "", ""},
        {3, false, 10, 70000, "", "", "", "s", "", ""},
        {4, false, 11, std::nullopt, "", event.interface, event.member, "s", "", kRoot},
    };
    std::string stream;
    for (const Spec& spec : specs)
        stream += message(spec);
    for (const std::size_t piece : {stream.size(), std::size_t(1), std::size_t(5)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        MessageFraming framing;
        std::vector<MessageFraming::Head> heads;
        std::string passed;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            ASSERT_TRUE(framing.read(std::string_view(stream).substr(at, piece),
                                     [&](const MessageFraming::Head& head, std::string_view bytes) {
                                         heads.push_back(head);
                                         passed += bytes;
                                     }));
            EXPECT_EQ(framing.midMessage(), passed.size() < at + std::min(piece, stream.size() - at));
        }
        EXPECT_EQ(passed, stream) << "each message handed on whole, as it came";
        ASSERT_EQ(heads.size(), expected.size());
        for (std::size_t i = 0; i < heads.size(); ++i)
            EXPECT_TRUE(sameHead(heads[i], expected[i])) << "message " << i;
    }

    // What the receiving connection would refuse, or could not take without file descriptors: none of it is handed on.
    const Spec call{true, 1, 0, 1, std::nullopt, embed, "", "", std::nullopt};
    std::string otherOrder = message(call);
    otherOrder[0] = 'x';
    std::string version = message(call);
    version[3] = 2;
    std::string huge = message(call);
    huge.replace(4, 4, std::string("\0\0\0\x10", 4)); // a body of 256 MiB
    Spec noMember = call;
    noMember.names.member.clear();
    Spec shortString = call;
    shortString.signature = "s";
    shortString.body = std::string("\x05\0\0\0ab\0\0", 8); // five bytes said, two there
    Spec asksForDescriptor = call;
    asksForDescriptor.signature = "h";
    asksForDescriptor.body = std::string(4, '\0');
    asksForDescriptor.unixFds = 1;
    Spec holdsDescriptor = asksForDescriptor;
    holdsDescriptor.unixFds = 0;
    struct Broken {
        const char* what;
        std::string bytes;
    };
    for (const Broken& broken : {Broken{"another byte order", otherOrder}, Broken{"another version", version},
                                 Broken{"a body over the bound", huge}, Broken{"a call without a member", message(noMember)},
                                 Broken{"a string longer than its body", message(shortString)},
                                 Broken{"a descriptor asked for", message(asksForDescriptor)},
                                 Broken{"a descriptor's index", message(holdsDescriptor)}}) {
        SCOPED_TRACE(broken.what);
        MessageFraming framing;
        bool handed = false;
        const auto hand = [&](const MessageFraming::Head&, std::string_view) { handed = true; };
        EXPECT_FALSE(framing.read(broken.bytes, hand));
        EXPECT_FALSE(framing.read(message(call), hand)) << "it stays broken";
        EXPECT_FALSE(handed);
    }
}

std::filesystem::path socketOf(const std::string& address)
{
    const auto sockets = localSockets(address);
    return sockets.empty() ? std::filesystem::path() : std::filesystem::path(sockets.front().name);
}

TEST(BusRelay, PassesTheBusToItsOwnProcessWithoutFileDescriptors)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    BusRelay relay(localSocketAddresses(bus.address()), 1000ms);
    ASSERT_FALSE(relay.address().empty());
    EXPECT_NE(relay.address(), bus.address());
    const std::filesystem::path socket = socketOf(relay.address());
    EXPECT_EQ(std::filesystem::status(socket.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Another process is refused.
    const pid_t other = ::fork();
    if (other == 0) {
        ::alarm(60);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        // The relay may have closed the connection already: the write must not kill this process with SIGPIPE.
        const char greeting[] = "\0AUTH EXTERNAL 30\r\n";
        [[maybe_unused]] const auto sent = ::send(descriptor, greeting, sizeof greeting - 1, MSG_NOSIGNAL);
        char answer = 0;
        // Closed: the end of the stream, or a reset where what it sent was left unread.
        ::_exit(::read(descriptor, &answer, 1) <= 0 ? 0 : 1);
    }
    ASSERT_GT(other, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process's connection was not closed";

    {
        QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
        ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
        const QDBusMessage id = relayed.call(
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "GetId"),
            QDBus::Block, waitLimitMs);
        EXPECT_EQ(id.type(), QDBusMessage::ReplyMessage) << id.errorMessage().toStdString();
        EXPECT_FALSE(relayed.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
        EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket is gone once taken";
        EXPECT_FALSE(relay.silenced());
    }
    QDBusConnection::disconnectFromBus("relayed");

    // Told that no connection is coming, it takes none.
    BusRelay unused(localSocketAddresses(bus.address()), 1000ms);
    const std::filesystem::path unusedSocket = socketOf(unused.address());
    ASSERT_TRUE(std::filesystem::exists(unusedSocket));
    unused.closeListener();
    EXPECT_TRUE(parlane::testing::waitUntil([&] { return !std::filesystem::exists(unusedSocket.parent_path()); },
                                            "the socket's folder to go"));
}

// A bus that answered once and then says nothing: at the greeting, at Hello, or at a later call; or that goes on
// sending signals, or a byte at a time of one, and never answers (the call is owed from the moment it was made, not
// from the bus's last byte). Before the connection is made it ends; after, the relay answers the call waiting on the
// bus and every later one with an error, and the connection stays (Qt aborts where it ends under its accessibility
// bridge's setting up). Nothing waits its 25 s.
TEST(BusRelay, ABusThatGoesSilentEndsTheConnection)
{
    using Then = SilencingSocket::Then;
    struct Case {
        const char* silentAfter;
        Then then;
        bool connects;
    };
    for (const Case& c : {Case{"", Then::silence, false}, Case{"Hello", Then::silence, false},
                          Case{"GetId", Then::silence, true}, Case{"", Then::trickleBytes, false},
                          Case{"Hello", Then::trickleSignals, false}, Case{"Hello", Then::trickleBytes, false},
                          Case{"GetId", Then::trickleSignals, true}, Case{"GetId", Then::trickleBytes, true}}) {
        SCOPED_TRACE(std::string(*c.silentAfter ? c.silentAfter : "at once") +
                     (c.then == Then::trickleSignals     ? ", signals go on"
                          : c.then == Then::trickleBytes ? ", bytes go on"
                                                         : ""));
        OwnBus bus;
        ASSERT_TRUE(bus.started()) << bus.fault();
        SilencingSocket silencing(bus.address(), c.silentAfter, c.then);
        {
            // The first connection, which it answers (the start's check).
            QDBusConnection checked =
                QDBusConnection::connectToBus(QString::fromStdString(silencing.address()), "checked");
            EXPECT_TRUE(checked.isConnected());
        }
        QDBusConnection::disconnectFromBus("checked");

        BusRelay relay(silencing.address(), 300ms);
        {
            QDBusConnection relayed =
                QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
            EXPECT_EQ(relayed.isConnected(), c.connects);
            if (c.connects) {
                const QDBusMessage id = relayed.call(
                    QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId"),
                    QDBus::Block, waitLimitMs);
                EXPECT_EQ(id.errorName().toStdString(), "org.freedesktop.DBus.Error.NoReply");
                EXPECT_EQ(id.errorMessage().toStdString(), "the accessibility bus did not answer")
                    << "the relay's own answer, not the caller's giving up";
                const QDBusMessage again = relayed.call(
                    QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "ListNames"),
                    QDBus::Block, waitLimitMs);
                EXPECT_EQ(again.errorName().toStdString(), "org.freedesktop.DBus.Error.NoReply");
                EXPECT_TRUE(relayed.isConnected());
            }
            EXPECT_TRUE(relay.silenced());
        }
        QDBusConnection::disconnectFromBus("relayed");
    }
}

// A program on the bus that takes its time: it keeps each call to Later and answers it when told, and answers Now at
// once. It answers on the main thread, while the test's loop turns.
class Callee final : public QDBusVirtualObject {
public:
    static inline const QString kName = QStringLiteral("org.parlane.test.Callee");

    explicit Callee(const std::string& bus)
        : connection_(QDBusConnection::connectToBus(QString::fromStdString(bus), kConnectionName))
    {
        EXPECT_TRUE(connection_.registerService(kName));
        EXPECT_TRUE(connection_.registerVirtualObject(kPath, this));
    }
    ~Callee() override
    {
        connection_.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(kConnectionName);
    }
    Callee(const Callee&) = delete;
    Callee& operator=(const Callee&) = delete;

    static QDBusMessage call(const QString& member)
    {
        return QDBusMessage::createMethodCall(kName, kPath, kName, member);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() == QStringLiteral("Now"))
            connection_.send(message.createReply(QStringLiteral("now")));
        else
            kept.push_back(message);
        return true;
    }
    void answerKept()
    {
        for (const QDBusMessage& message : kept)
            connection_.send(message.createReply(QStringLiteral("late")));
        kept.clear();
    }

    std::vector<QDBusMessage> kept;

private:
    static inline const QString kConnectionName = QStringLiteral("callee");
    static inline const QString kPath = QStringLiteral("/callee");
    QDBusConnection connection_;
};

QDBusMessage getId()
{
    return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetId");
}

// The toolkit gives up on a call after 100 ms (as Qt does on a key's NotifyListenersSync) and the program called
// answers it long after the relay's bound (a screen reader that takes its time over a key): the bus itself answers
// throughout, so the relay stays on it; the late answer passes and later calls are answered.
TEST(BusRelay, ALateAnswerToACallGivenUpOnKeepsTheBus)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    Callee callee(bus.address());
    constexpr auto bound = 300ms;
    BusRelay relay(localSocketAddresses(bus.address()), bound);
    const Disconnect disconnect{"relayed"};
    {
        const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
        ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
        for (const auto late : {3 * bound, 6 * bound}) {
            SCOPED_TRACE("answered " + std::to_string(late.count()) + " ms late");
            const auto asked = std::chrono::steady_clock::now();
            const QDBusMessage given = answerTo(relayed, Callee::call("Later"), 100);
            EXPECT_EQ(given.errorName().toStdString(), "org.freedesktop.DBus.Error.NoReply");
            ASSERT_TRUE(waitUntil([&] { return !callee.kept.empty(); }, "the call to reach the callee"));
            ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - asked >= late; },
                                  "the time to answer late"));
            callee.answerKept();

            const QDBusMessage now = answerTo(relayed, Callee::call("Now"));
            EXPECT_EQ(now.type(), QDBusMessage::ReplyMessage) << now.errorMessage().toStdString();
            EXPECT_EQ(answerTo(relayed, getId()).type(), QDBusMessage::ReplyMessage);
            EXPECT_FALSE(relay.silenced());
        }
    }
}

// The bus stops (its daemon does) while a call the toolkit gave up on is owed: the relay asks the bus itself, hears
// nothing within its bound either, and answers the toolkit's calls from then on itself.
TEST(BusRelay, ABusThatDoesNotAnswerItsOwnCallIsLeft)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    Callee callee(bus.address());
    BusRelay relay(localSocketAddresses(bus.address()), 300ms);
    const Disconnect disconnect{"relayed"};
    {
        const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
        ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
        const auto daemon = pid_t(relayed.interface()->servicePid("org.freedesktop.DBus").value());
        ASSERT_GT(daemon, 0);
        ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
        struct Resume {
            pid_t daemon;
            ~Resume() { ::kill(daemon, SIGCONT); }
        } resume{daemon};

        EXPECT_EQ(answerTo(relayed, Callee::call("Later"), 100).errorName().toStdString(),
                  "org.freedesktop.DBus.Error.NoReply");
        EXPECT_TRUE(waitUntil([&] { return relay.silenced(); }, "the relay to leave the bus"));
        const QDBusMessage id = answerTo(relayed, getId());
        EXPECT_EQ(id.errorName().toStdString(), "org.freedesktop.DBus.Error.NoReply");
        EXPECT_EQ(id.errorMessage().toStdString(), "the accessibility bus did not answer") << "the relay's own answer";
        EXPECT_TRUE(relayed.isConnected());
    }
}

QDBusMessage busCall(const QString& member)
{
    return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          member);
}

// A bus that answered the start's check, and then sends what is not sound D-Bus messages: a fixed header that is not
// D-Bus's, a body over the bound, a signal that asks for a descriptor, half a message. None of it reaches the toolkit's
// connection: before the connection is made it ends (the toolkit fails to connect); after, the relay leaves the bus and
// answers the toolkit's calls itself, and the connection stays.
TEST(BusRelay, WhatIsNotASoundMessageNeverReachesTheToolkit)
{
    using Then = SilencingSocket::Then;
    struct Case {
        const char* what;
        const char* after;
        Then then;
        bool connects;
    };
    for (const Case& c : {Case{"junk for Hello", "Hello", Then::junk, false},
                          Case{"junk", "ListNames", Then::junk, true},
                          Case{"a body over the bound", "ListNames", Then::oversizedBody, true},
                          Case{"a descriptor asked for", "ListNames", Then::descriptors, true},
                          Case{"half a message", "ListNames", Then::halfAMessage, true}}) {
        SCOPED_TRACE(c.what);
        OwnBus bus;
        ASSERT_TRUE(bus.started()) << bus.fault();
        SilencingSocket broken(bus.address(), c.after, c.then);
        {
            const Disconnect disconnect{"checked"};
            EXPECT_TRUE(QDBusConnection::connectToBus(QString::fromStdString(broken.address()), "checked").isConnected());
        }
        // What is not sound is judged as it comes; only half a message waits out the bound, which a busy machine's
        // bus answering Hello must stay within.
        BusRelay relay(broken.address(), c.then == Then::halfAMessage ? std::chrono::milliseconds(1s) : waitLimit);
        const Disconnect disconnect{"relayed"};
        const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
        ASSERT_EQ(relayed.isConnected(), c.connects);
        if (!c.connects)
            continue;
        for (const char* member : {"ListNames", "GetId"}) {
            const QDBusMessage answer = answerTo(relayed, busCall(member));
            EXPECT_EQ(answer.errorName().toStdString(), "org.freedesktop.DBus.Error.NoReply") << member;
            EXPECT_EQ(answer.errorMessage().toStdString(), "the accessibility bus did not answer") << member;
        }
        EXPECT_TRUE(relayed.isConnected());
    }
}

// A bus that answers a call the toolkit's main thread waits for, and whose answer it reads unchecked, without the
// arguments it reads: the toolkit is told instead that the bus did not answer, and the connection goes on. Other
// answers pass as they came.
TEST(BusRelay, AnAnswerWithoutTheArgumentsTheToolkitReadsIsAnError)
{
    struct Case {
        QDBusMessage call;
        bool checked;
    };
    QDBusMessage nameOwner = busCall("GetNameOwner");
    nameOwner << QString("org.freedesktop.DBus");
    const QString registry = "org.a11y.atspi.Registry";
    for (const Case& c :
         {Case{nameOwner, true},
          Case{QDBusMessage::createMethodCall(registry, "/org/a11y/atspi/registry", registry, "GetRegisteredEvents"),
               true},
          Case{QDBusMessage::createMethodCall(registry, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Socket",
                                              "Embed"),
               true},
          Case{busCall("GetId"), false}}) {
        SCOPED_TRACE(c.call.member().toStdString());
        OwnBus bus;
        ASSERT_TRUE(bus.started()) << bus.fault();
        SilencingSocket broken(bus.address(), c.call.member().toStdString(),
                               SilencingSocket::Then::answerWithoutArguments);
        {
            const Disconnect disconnect{"checked"};
            EXPECT_TRUE(QDBusConnection::connectToBus(QString::fromStdString(broken.address()), "checked").isConnected());
        }
        // Nothing here is silent: the bound is only against a hang.
        BusRelay relay(broken.address(), waitLimit);
        const Disconnect disconnect{"relayed"};
        const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
        ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();

        const QDBusMessage answer = answerTo(relayed, c.call);
        if (c.checked) {
            EXPECT_EQ(answer.errorName().toStdString(), "org.freedesktop.DBus.Error.NoReply");
            EXPECT_EQ(answer.errorMessage().toStdString(), "the accessibility bus answered amiss");
        } else {
            EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage);
            EXPECT_TRUE(answer.arguments().isEmpty());
        }
        const QDBusMessage later = answerTo(relayed, busCall("ListNames"));
        EXPECT_EQ(later.type(), QDBusMessage::ReplyMessage) << later.errorMessage().toStdString();
        EXPECT_FALSE(relay.silenced());
    }
}

} // namespace
