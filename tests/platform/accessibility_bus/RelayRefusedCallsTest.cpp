// The calls the relay refuses the toolkit's bridge: on the bus, and as its table names them for each Qt.
#include "platform/accessibility_bus/BusRelay.h"
#include "platform/accessibility_bus/RelayMessages.h"
#include "platform/accessibility_bus/RelayRules.h"

#include "BusRelayTestSupport.h"
#include "support/dbus/OwnBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtGlobal>

#include <dbus/dbus.h>

#include <climits>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace parlane::platform;
using namespace std::chrono_literals;
using parlane::testing::answerTo;
using parlane::testing::Bridge;
using parlane::testing::Disconnect;
using parlane::testing::OwnBus;
using parlane::testing::textCall;

namespace {

// Builds only a head: type, interface, member and signature, with no path, destination or body.
// This is enough for relay::refusal, which here judges a call by those four fields alone.
MessageFraming::Head callOf(const std::string& interface, const std::string& member, const std::string& signature)
{
    MessageFraming::Head call;
    call.type = DBUS_MESSAGE_TYPE_METHOD_CALL;
    call.interface = interface;
    call.member = member;
    call.signature = signature;
    return call;
}

// A Properties call's head and bytes, naming `interface` and `name`; `value`: a Set's, else a Get.
std::pair<MessageFraming::Head, std::string> propertyCall(const char* interface, const char* name, bool set = false)
{
    // A real libdbus message is needed here because a Properties verdict turns on the values of
    // its arguments, not just their signature. The destination and object path it names do not
    // reach the head that callOf returns.
    const relay::OwnedMessage message(dbus_message_new_method_call(":1.1", "/org/a11y/atspi/accessible/1",
                                                                   DBUS_INTERFACE_PROPERTIES, set ? "Set" : "Get"));
    // dbus_message_append_args takes the address of each const char*, so `interface` and `name`
    // are passed as pointers to the pointers.
    dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    if (set) {
        DBusMessageIter arguments, value;
        dbus_message_iter_init_append(message.get(), &arguments);
        const dbus_int32_t zero = 0;
        dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "i", &value);
        dbus_message_iter_append_basic(&value, DBUS_TYPE_INT32, &zero);
        dbus_message_iter_close_container(&arguments, &value);
    }
    // The head and the bytes describe one message: "ss" for a Get, "ssv" for a Set.
    // relay::refusalOf gets both, since the interface and property names live only in the bytes.
    return {callOf(DBUS_INTERFACE_PROPERTIES, set ? "Set" : "Get", set ? "ssv" : "ss"),
            relay::bytesOf(message.get(), 1)};
}

} // namespace

// Each call the table names for this Qt is refused sent without its arguments, and passes with them; "*": refused
// whatever it carries. Calls it does not name pass, with arguments or none.
TEST(RelayRefusedCalls, TheRelayRefusesWhatItsTableNamesAndNothingElse)
{
    // Without this check, an empty table would let the loop below pass without testing anything.
    ASSERT_FALSE(relay::refusedCalls().empty());
    std::set<std::pair<std::string, std::string>> named;
    for (const relay::RefusedCall& call : relay::refusedCalls()) {
        SCOPED_TRACE(call.interface + "." + call.member);
        // Every entry in the built table must apply to the Qt this test is built against.
        EXPECT_TRUE(call.refusedOn(QT_VERSION));
        // retiredBy is the entry's last column, the reason it is refused, and it may not be empty.
        EXPECT_FALSE(call.retiredBy.empty());
        // emplace's second is false when the pair is already in the set, so an interface and
        // member listed twice fail here.
        EXPECT_TRUE(named.emplace(call.interface, call.member).second) << "named twice";
        // An entry with no arguments came from "*" in the table. It must be refused with
        // NotSupported whatever signature it carries, the empty one included.
        if (!call.arguments) {
            for (const char* carried : {"", "i", "ss", "ssv"}) {
                const auto refused = relay::refusal(callOf(call.interface, call.member, carried));
                ASSERT_TRUE(refused) << "carrying (" << carried << ")";
                EXPECT_STREQ(refused->error, DBUS_ERROR_NOT_SUPPORTED);
            }
            continue;
        }
        // Sent with exactly the signature its entry names, the call passes.
        EXPECT_EQ(relay::refusal(callOf(call.interface, call.member, *call.arguments)), std::nullopt);
        // Three wrong signatures are tried: none, the named one without its first type, and the
        // named one with an extra int. For "ii" that is "", "i" and "iii". An entry with empty
        // arguments would make the first of these its own signature and fail here.
        for (const std::string& carried : {std::string(), call.arguments->substr(1), *call.arguments + "i"}) {
            const auto refused = relay::refusal(callOf(call.interface, call.member, carried));
            ASSERT_TRUE(refused) << "carrying (" << carried << ")";
            EXPECT_STREQ(refused->error, DBUS_ERROR_INVALID_ARGS);
            // The reason names both signatures. For "ii" sent as "i" it reads "the call takes
            // (ii), not (i)".
            EXPECT_EQ(refused->why, "the call takes (" + *call.arguments + "), not (" + carried + ")");
        }
    }
    // Nearby calls the table must not name: other members of the same AT-SPI interfaces, standard
    // D-Bus interfaces, and a foreign interface with a member named GetText. They pass with no
    // arguments or with two ints, so matching takes the interface and the member together.
    for (const auto& [interface, member] : std::initializer_list<std::pair<const char*, const char*>>{
             {"org.a11y.atspi.Accessible", "GetChildren"},
             {"org.a11y.atspi.Accessible", "GetRoleName"},
             {"org.a11y.atspi.Cache", "GetItems"},
             {"org.a11y.atspi.Table", "GetSelectedRows"},
             {"org.a11y.atspi.Text", "GetNSelections"},
             {"org.a11y.atspi.Component", "GrabFocus"},
             {"org.freedesktop.DBus.Introspectable", "Introspect"},
             {"org.freedesktop.DBus.Peer", "Ping"},
             {"org.example.Elsewhere", "GetText"}}) {
        EXPECT_FALSE(named.contains({interface, member})) << interface << "." << member;
        for (const char* carried : {"", "ii"})
            EXPECT_EQ(relay::refusal(callOf(interface, member, carried)), std::nullopt)
                << interface << "." << member << " carrying (" << carried << ")";
    }
}

// A Properties.Get passes only for a property the toolkit serves, a Set only for one it writes: the bridge answers
// any other name as the call it makes ("Get" + name), reading arguments the Get does not carry.
TEST(RelayRefusedCalls, APropertyPassesOnlyWhereTheToolkitServesIt)
{
    // Same guard as for the refused calls: an empty list would test nothing.
    ASSERT_FALSE(relay::servedProperties().empty());
    for (const relay::ServedProperty& property : relay::servedProperties()) {
        SCOPED_TRACE(property.interface + "." + property.name);
        EXPECT_TRUE(property.servedOn(QT_VERSION));
        const auto [get, getBytes] = propertyCall(property.interface.c_str(), property.name.c_str());
        // A Get of a served property passes, whatever its access.
        EXPECT_EQ(relay::refusalOf(get, getBytes), std::nullopt);
        const auto [set, setBytes] = propertyCall(property.interface.c_str(), property.name.c_str(), true);
        const auto refused = relay::refusalOf(set, setBytes);
        // A Set passes only where the entry's access is readwrite; a read-only property is refused
        // with PropertyReadOnly.
        if (property.written) {
            EXPECT_EQ(refused, std::nullopt);
        } else {
            ASSERT_TRUE(refused);
            EXPECT_STREQ(refused->error, DBUS_ERROR_PROPERTY_READ_ONLY);
        }
    }
    // Names that are not served: method names of the interfaces posed as properties, a lower-case
    // name, an empty name, an existing-looking name on an interface that lacks it, a foreign
    // interface and an empty interface.
    for (const auto& [interface, name] : std::initializer_list<std::pair<const char*, const char*>>{
             {"org.a11y.atspi.Component", "AccessibleAtPoint"},
             {"org.a11y.atspi.Text", "RangeExtents"},
             {"org.a11y.atspi.Text", "OffsetAtPoint"},
             {"org.a11y.atspi.Text", "BoundedRanges"},
             {"org.a11y.atspi.Accessible", "ChildAtIndex"},
             {"org.a11y.atspi.Accessible", "name"},
             {"org.a11y.atspi.Accessible", ""},
             {"org.a11y.atspi.Value", "Text"},
             {"org.example.Elsewhere", "Name"},
             {"", "Name"}}) {
        // Both a Get and a Set of an unserved name get UnknownProperty, so the unknown-name check
        // comes before the read-only one.
        for (const bool set : {false, true}) {
            SCOPED_TRACE(std::string(set ? "Set " : "Get ") + interface + "." + name);
            const auto [call, bytes] = propertyCall(interface, name, set);
            const auto refused = relay::refusalOf(call, bytes);
            ASSERT_TRUE(refused);
            EXPECT_STREQ(refused->error, DBUS_ERROR_UNKNOWN_PROPERTY);
        }
    }
}

// Each entry is refused from the Qt it names up to the one it names last, not on it; "-": on every later Qt.
TEST(RelayRefusedCalls, EachEntryIsRefusedOnTheQtsItNames)
{
    // A refused-call line has six columns split on spaces or tabs, runs of them included:
    // interface, member, signature or "*", from Qt, before Qt or "-", and the reason. The reason
    // keeps its inner spaces, as "a check of its own" shows. Comment and blank lines are skipped,
    // leaving three entries.
    const auto read = relay::readRefusedCalls("# a comment, and a blank line\n"
                                              "\n"
                                              "org.a11y.atspi.Text GetText ii 6.0 - unknown\n"
                                              "org.a11y.atspi.Text\tGetAttributes  i\t6.4 6.5.1 a check of its own\n"
                                              "org.freedesktop.DBus.Properties GetAll * 6.2.3 7.0 answered whole");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[1].member, "GetAttributes");
    EXPECT_EQ((*read)[1].arguments, "i");
    EXPECT_EQ((*read)[1].retiredBy, "a check of its own");
    // "*" reads as no signature at all.
    EXPECT_EQ((*read)[2].arguments, std::nullopt) << "refused whatever it carries";
    // The three ranges are [6.0, any later), [6.4, 6.5.1) and [6.2.3, 7.0). So 6.5.1 is off for
    // entry 1 because "before" is exclusive, 6.2.2 is one patch short of entry 2, and 5.15.2
    // precedes every entry.
    const struct {
        int qt;
        bool refused[3];
    } cases[] = {
        {QT_VERSION_CHECK(6, 0, 0), {true, false, false}},  {QT_VERSION_CHECK(6, 2, 2), {true, false, false}},
        {QT_VERSION_CHECK(6, 2, 3), {true, false, true}},   {QT_VERSION_CHECK(6, 4, 0), {true, true, true}},
        {QT_VERSION_CHECK(6, 5, 0), {true, true, true}},    {QT_VERSION_CHECK(6, 5, 1), {true, false, true}},
        {QT_VERSION_CHECK(7, 0, 0), {true, false, false}},  {QT_VERSION_CHECK(5, 15, 2), {false, false, false}},
    };
    // QT_VERSION_CHECK packs major, minor and patch one byte each, so std::hex prints 6.5.1 as
    // 60501.
    for (const auto& c : cases)
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ((*read)[i].refusedOn(c.qt), c.refused[i]) << "entry " << i << " on Qt " << std::hex << c.qt;
}

// A table that cannot be read is refused whole, naming its first faulty line: the build stops there.
TEST(RelayRefusedCalls, ATableThatCannotBeReadIsRefusedNamingItsLine)
{
    const std::string good = "org.a11y.atspi.Text GetText ii 6.0 - unknown\n";
    const struct {
        std::string text;
        const char* fault;
    } cases[] = {
        {"", "no calls"},
        {"# only a comment\n\n", "no calls"},
        {good + "org.a11y.atspi.Text GetText ii 6.0 -\n", "line 2: an entry has six columns"},
        {"org.a11y.atspi.Text GetText\n", "line 1: an entry has six columns"},
        {"Text GetText ii 6.0 - unknown\n", "line 1: \"Text\" is not an interface's name"},
        {"org.a11y.atspi.Text Get.Text ii 6.0 - unknown\n", "line 1: \"Get.Text\" is not a member's name"},
        {"org.a11y.atspi.Text GetText i( 6.0 - unknown\n", "line 1: \"i(\" is not a signature"},
        {"org.a11y.atspi.Text GetText ii 6 - unknown\n", "line 1: \"6\" is not a Qt version"},
        {"org.a11y.atspi.Text GetText ii 6.4.2.1 - unknown\n", "line 1: \"6.4.2.1\" is not a Qt version"},
        {"org.a11y.atspi.Text GetText ii 6.x - unknown\n", "line 1: \"6.x\" is not a Qt version"},
        {"org.a11y.atspi.Text GetText ii 6.0 later unknown\n", "line 1: \"later\" is not a Qt version, or \"-\""},
        {"org.a11y.atspi.Text GetText ii 6.5 6.5 unknown\n", "line 1: no Qt lies between from and before"},
        {good + "\n" + good, "line 3: org.a11y.atspi.Text.GetText comes twice"},
    };
    // Each text is refused whole. Its error only has to start with the fault, so more text may
    // follow it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = relay::readRefusedCalls(c.text);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().starts_with(c.fault)) << read.error();
    }
    // The table of served properties, read the same way.
    const std::string served = "org.a11y.atspi.Text CaretOffset read 6.0 -\n";
    const auto read = relay::readServedProperties("# a comment — with UTF-8…\n" + served +
                                                  "org.a11y.atspi.Value\tCurrentValue  readwrite 6.2 7.0\n");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_FALSE((*read)[0].written);
    EXPECT_TRUE((*read)[1].written);
    // "before" is exclusive here too: an entry up to 7.0 is not served on 7.0.
    EXPECT_FALSE((*read)[1].servedOn(QT_VERSION_CHECK(7, 0, 0)));
    const struct {
        std::string text;
        const char* fault;
    } properties[] = {
        {"# none\n", "no properties"},
        {"org.a11y.atspi.Text CaretOffset read 6.0\n", "line 1: an entry has five columns"},
        {"org.a11y.atspi.Text CaretOffset read 6.0 - unknown\n", "line 1: an entry has five columns"},
        {"org.a11y.atspi.Text Caret.Offset read 6.0 -\n", "line 1: \"Caret.Offset\" is not a member's name"},
        {"org.a11y.atspi.Text CaretOffset write 6.0 -\n", "line 1: \"write\" is no access"},
        {served + "org.a11y.atspi.Text CaretOffset read 6.0 6.0\n", "line 2: no Qt lies between from and before"},
        {served + served, "line 2: org.a11y.atspi.Text.CaretOffset comes twice"},
    };
    // Property tables fail the same way as refused-call tables: the whole text is refused, with a
    // fault naming the line.
    for (const auto& c : properties) {
        SCOPED_TRACE(c.text);
        const auto faulty = relay::readServedProperties(c.text);
        ASSERT_FALSE(faulty);
        EXPECT_TRUE(faulty.error().starts_with(c.fault)) << faulty.error();
    }
}

// Qt 6.4's bridge reads a call's arguments unchecked, and a call sent short ends the program: a call to the toolkit of
// the accessibility interfaces (or of their properties) without the arguments its interface names, or for all the
// properties at once (read as a Get), for the box of a range of text the toolkit would walk for minutes, or to insert
// more of a text than it holds (the toolkit pads it to that length), is answered by the relay with an error and never
// reaches the toolkit; with them, or one that takes none, or of another interface,
// it does. A short call that wants no answer gets none.
TEST(BusRelay, ACallWithoutTheArgumentsItsInterfaceNamesNeverReachesTheToolkit)
{
    // The reader connects to the bus directly, while the bridge connects through the relay. Every
    // call from the reader to the bridge therefore crosses the relay, which either answers it with
    // an error or forwards it.
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    // Declared before the connections, these are destroyed after the connections, the relay and
    // the bridge. Each name's connection is thus ended only once nothing uses it.
    const Disconnect relayedConnection{"relayed"}, readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    BusRelay relay(localSocketAddresses(bus.address()), 1000ms);
    const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
    ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
    // The bridge sits on the relayed connection, so that connection's unique name, taken on the
    // next line, is the toolkit every row addresses.
    Bridge bridge(relayed);
    const QString toolkit = relayed.baseService();
    // Any child path other than /7 is a text to the bridge, so /8 offers Text.
    const QString text = Bridge::kPath + "/8";
    const QString properties = "org.freedesktop.DBus.Properties";
    // `reaches` says whether the bridge should see the call. A refused row with no `error` expects
    // InvalidArgs, or NotSupported for a GetAll.
    const struct {
        QString interface, member;
        QVariantList arguments;
        bool reaches;
        const char* error = nullptr; // refused: InvalidArgs, or NotSupported for a GetAll, where none is named
    } rows[] = {
        {properties, "Get", {QString("org.a11y.atspi.Selection")}, false},
        {properties, "Get", {}, false},
        {properties, "Get", {QString("org.a11y.atspi.Text"), 1}, false},
        {properties, "Get", {QString("org.a11y.atspi.Text"), QString("CharacterCount")}, true},
        {properties, "GetAll", {}, false},
        {properties, "GetAll", {QString("org.a11y.atspi.Text")}, false},
        {properties, "Set", {QString("org.a11y.atspi.Value"), QString("CurrentValue")}, false},
        {properties, "Get", {QString("org.a11y.atspi.Component"), QString("AccessibleAtPoint")}, false,
         DBUS_ERROR_UNKNOWN_PROPERTY},
        {properties, "Get", {QString("org.a11y.atspi.Text"), QString("RangeExtents")}, false,
         DBUS_ERROR_UNKNOWN_PROPERTY},
        {properties, "Set", {QString("org.a11y.atspi.Text"), QString("CharacterCount"), QVariant::fromValue(QDBusVariant(1))},
         false, DBUS_ERROR_PROPERTY_READ_ONLY},
        {properties, "Set", {QString("org.a11y.atspi.Value"), QString("CurrentValue"), QVariant::fromValue(QDBusVariant(1.0))},
         true},
        {"org.a11y.atspi.Value", "SetCurrentValue", {1.0}, false, DBUS_ERROR_NOT_SUPPORTED},
        {"org.a11y.atspi.Text", "GetText", {}, false},
        {"org.a11y.atspi.Text", "GetText", {QString("0"), QString("-1")}, false},
        {"org.a11y.atspi.Text", "GetText", {0, -1, 0}, false},
        {"org.a11y.atspi.Text", "GetText", {0, -1}, true},
        {"org.a11y.atspi.Text", "ScrollSubstringTo", {0, 1}, false},
        {"org.a11y.atspi.Selection", "GetSelectedChild", {}, false},
        {"org.a11y.atspi.Selection", "IsChildSelected", {0u}, false},
        {"org.a11y.atspi.Table", "GetAccessibleAt", {0}, false},
        {"org.a11y.atspi.Accessible", "GetChildAtIndex", {}, false},
        {"org.a11y.atspi.Accessible", "GetChildren", {}, true},
        {"org.a11y.atspi.Component", "GetExtents", {0u}, true},
        {"org.a11y.atspi.Text", "GetRangeExtents", {0, 4, 0u}, true},
        {"org.a11y.atspi.Text", "GetRangeExtents", {3, -1, 0u}, true},
        {"org.a11y.atspi.Text", "GetRangeExtents", {INT_MIN, INT_MAX, 0u}, false},
        {"org.a11y.atspi.Text", "GetRangeExtents", {0, INT_MAX, 0u}, false},
        {"org.a11y.atspi.Text", "GetRangeExtents", {-1, 2, 0u}, false},
        {"org.a11y.atspi.Text", "GetRangeExtents", {9, 2, 0u}, false},
        {"org.a11y.atspi.EditableText", "InsertText", {1, QString("up"), 2}, true},
        {"org.a11y.atspi.EditableText", "InsertText", {1, QString("up"), INT_MAX}, false},
        {"org.a11y.atspi.EditableText", "InsertText", {1, QString("up"), -1}, false},
        {"org.example.Elsewhere", "GetText", {}, true},
    };
    // The members expected at the bridge, in order. At the end they are compared with what the
    // bridge recorded, so a call that reaches it unexpectedly, or out of turn, fails.
    std::vector<QString> reached;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.interface.toStdString() + "." + row.member.toStdString() + " with " +
                     std::to_string(row.arguments.size()) + " arguments");
        QDBusMessage call = QDBusMessage::createMethodCall(toolkit, text, row.interface, row.member);
        call.setArguments(row.arguments);
        // answerTo turns the loop while it waits, which lets the bridge, on this same thread,
        // answer a call that was forwarded.
        const QDBusMessage answer = answerTo(reader, call);
        if (row.reaches) {
            reached.push_back(row.member);
        } else {
            // For a row without its own error, the expected error is chosen by member. For
            // example, the GetAll rows expect NotSupported and GetText with two strings expects
            // InvalidArgs.
            EXPECT_EQ(answer.errorName().toStdString(), row.error                ? row.error
                                                        : row.member == "GetAll" ? DBUS_ERROR_NOT_SUPPORTED
                                                                                 : DBUS_ERROR_INVALID_ARGS);
        }
    }
    // Sent wanting no answer (Qt's send): it would reach the bridge before the next call does.
    QDBusMessage unanswered = QDBusMessage::createMethodCall(toolkit, text, properties, "Get");
    // A Get carrying only the interface is short of its name, so the relay refuses it.
    unanswered.setArguments({QString("org.a11y.atspi.Text")});
    // If this call reached the bridge, "Get" would come before the GetText below in bridge.asked,
    // since one connection's messages arrive in order. The final comparison therefore shows that
    // it was dropped.
    ASSERT_TRUE(reader.send(unanswered));
    // The bridge answers GetText with the string "text", which proves the following call did get
    // through.
    EXPECT_EQ(answerTo(reader, textCall(toolkit, text, "GetText", {0, -1})).arguments(),
              QVariantList{QStringLiteral("text")});
    reached.push_back("GetText");
    EXPECT_EQ(bridge.asked, reached) << "what reached the toolkit";
    // After every refusal, the relay must still report that it is not silenced.
    EXPECT_FALSE(relay.silenced());
}
