// The relay in front of the accessibility bus (BusRelay): it reads the framing of the messages that pass, passes a
// bus through for the toolkit's own connection with no file descriptors, and ends the connection once the bus owes an
// answer and goes silent, so that calls waiting on it end instead of holding their caller.
#include "platform/workspace/BusRelay.h"

#include "support/WaitUntil.h"
#include "support/dbus/OwnBus.h"
#include "support/dbus/SilencingSocket.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <vector>

using namespace parlane::platform;
using parlane::testing::OwnBus;
using parlane::testing::SilencingSocket;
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
};

// A call's names, written as header fields where given.
struct Names {
    std::string destination, interface, member;
};

std::string message(bool little, std::uint8_t type, std::uint8_t flags, std::uint32_t serial,
                    std::optional<std::uint32_t> replySerial, const std::string& body, const Names& names = {})
{
    MessageBytes m{little, {little ? 'l' : 'B', char(type), char(flags), 1}};
    m.u32(std::uint32_t(body.size()));
    m.u32(serial);
    m.u32(0); // the fields' length, below
    m.pad(8);
    m.bytes += char(1);
    m.signature("o");
    m.string("/org/a11y/atspi/accessible/root");
    // A field of a kind no bus sends yet, holding a structure, before the one read.
    m.pad(8);
    m.bytes += char(200);
    m.signature("(sai)");
    m.pad(8);
    m.string("later");
    m.u32(8);
    m.u32(1);
    m.u32(2);
    if (replySerial) {
        m.pad(8);
        m.bytes += char(5);
        m.signature("u");
        m.u32(*replySerial);
    }
    for (const auto& [code, text] : {std::pair{6, names.destination}, {2, names.interface}, {3, names.member}}) {
        if (text.empty())
            continue;
        m.pad(8);
        m.bytes += char(code);
        m.signature("s");
        m.string(text);
    }
    const std::size_t fields = m.bytes.size() - 16;
    MessageBytes length{little, {}};
    length.u32(std::uint32_t(fields));
    m.bytes.replace(12, 4, length.bytes);
    m.pad(8);
    return m.bytes + body;
}

bool sameHead(const MessageFraming::Head& a, const MessageFraming::Head& b)
{
    return a.type == b.type && a.replyExpected == b.replyExpected && a.serial == b.serial &&
        a.replySerial == b.replySerial && a.destination == b.destination && a.interface == b.interface &&
        a.member == b.member;
}

TEST(BusRelay, TheFramingTellsEachMessageAndWhetherItIsOwedAnAnswer)
{
    const Names embed{"org.a11y.atspi.Registry", "org.a11y.atspi.Socket", "Embed"};
    const Names event{"", "org.a11y.atspi.Event.Focus", "Focus"};
    const std::string stream = message(true, 1, 0, 7, std::nullopt, "body", embed) +
        message(false, 1, 1, 8, std::nullopt, "", embed) + message(false, 2, 0, 9, 7, std::string(300, 'x')) +
        message(false, 3, 0, 10, 70000, "e") + message(true, 4, 1, 11, std::nullopt, "signal", event);
    const std::vector<MessageFraming::Head> expected{
        {1, true, 7, std::nullopt, embed.destination, embed.interface, embed.member},
        {1, false, 8, std::nullopt, embed.destination, embed.interface, embed.member},
        {2, false, 9, 7, "", "", ""},
        {3, false, 10, 70000, "", "", ""},
        {4, false, 11, std::nullopt, "", event.interface, event.member},
    };
    for (const std::size_t piece : {stream.size(), std::size_t(1), std::size_t(5)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        MessageFraming framing;
        std::vector<MessageFraming::Head> heads;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(framing.read(std::string_view(stream).substr(at, piece),
                                     [&](const MessageFraming::Head& head) { heads.push_back(head); }));
        ASSERT_EQ(heads.size(), expected.size());
        for (std::size_t i = 0; i < heads.size(); ++i)
            EXPECT_TRUE(sameHead(heads[i], expected[i])) << "message " << i;
    }

    std::string otherOrder = message(true, 1, 0, 1, std::nullopt, "");
    otherOrder[0] = 'x';
    std::string version = message(true, 1, 0, 1, std::nullopt, "");
    version[3] = 2;
    std::string huge = message(true, 1, 0, 1, std::nullopt, "");
    huge.replace(4, 4, std::string("\0\0\0\x10", 4)); // a body of 256 MiB
    for (const std::string& broken : {otherOrder, version, huge}) {
        MessageFraming framing;
        EXPECT_FALSE(framing.read(broken, [](const MessageFraming::Head&) {}));
        EXPECT_FALSE(framing.read(message(true, 1, 0, 2, std::nullopt, ""), [](const MessageFraming::Head&) {}))
            << "it stays broken";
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

// A bus that answered once and then says nothing: at the greeting, at Hello, or at a later call. Before the connection
// is made it ends; after, the relay answers the call waiting on the bus and every later one with an error, and the
// connection stays (Qt aborts where it ends under its accessibility bridge's setting up). Nothing waits its 25 s.
TEST(BusRelay, ABusThatGoesSilentEndsTheConnection)
{
    struct Case {
        const char* silentAfter;
        bool connects;
    };
    for (const Case& c : {Case{"", false}, Case{"Hello", false}, Case{"GetId", true}}) {
        SCOPED_TRACE(*c.silentAfter ? c.silentAfter : "at once");
        OwnBus bus;
        ASSERT_TRUE(bus.started()) << bus.fault();
        SilencingSocket silencing(bus.address(), c.silentAfter);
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

// Ends the test's connection of that name however the test ends, so that a later test does not get it again.
struct Disconnect {
    QString name;
    ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
};

// The answer to `message` on `connection`, the test's loop turning meanwhile; `timeoutMs` as the caller gives it.
QDBusMessage answerTo(const QDBusConnection& connection, const QDBusMessage& message, int timeoutMs = waitLimitMs)
{
    QDBusPendingCall pending = connection.asyncCall(message, timeoutMs);
    EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, "the call's answer"));
    return pending.reply();
}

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

} // namespace
