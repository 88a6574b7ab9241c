// The calls the relay refuses the toolkit's bridge: on the bus, and as its table names them for each Qt.
#include "platform/accessibility_bus/BusRelay.h"
#include "platform/accessibility_bus/RelayRules.h"

#include "BusRelayTestSupport.h"
#include "support/dbus/OwnBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtGlobal>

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

// Interface, member, and the arguments a call must carry ("*": refused whatever it carries).
using Signature = std::tuple<std::string, std::string, std::string>;

// Refused on Qt 6.4 when the table was written in code.
std::set<Signature> refusedOnQt64()
{
    const std::string a = "org.a11y.atspi.";
    const std::string properties = "org.freedesktop.DBus.Properties";
    return {
        {properties, "Get", "ss"},
        {properties, "Set", "ssv"},
        {properties, "GetAll", "*"},
        {a + "Accessible", "GetChildAtIndex", "i"},
        {a + "Action", "GetDescription", "i"},
        {a + "Action", "GetName", "i"},
        {a + "Action", "GetLocalizedName", "i"},
        {a + "Action", "GetKeyBinding", "i"},
        {a + "Action", "DoAction", "i"},
        {a + "Application", "GetLocale", "u"},
        {a + "Application", "RegisterEventListener", "s"},
        {a + "Application", "DeregisterEventListener", "s"},
        {a + "Component", "Contains", "iiu"},
        {a + "Component", "GetAccessibleAtPoint", "iiu"},
        {a + "Component", "GetExtents", "u"},
        {a + "Component", "GetPosition", "u"},
        {a + "Component", "SetExtents", "iiiiu"},
        {a + "Component", "SetPosition", "iiu"},
        {a + "Component", "SetSize", "ii"},
        {a + "Component", "ScrollTo", "u"},
        {a + "Component", "ScrollToPoint", "uii"},
        {a + "EditableText", "SetTextContents", "s"},
        {a + "EditableText", "InsertText", "isi"},
        {a + "EditableText", "CopyText", "ii"},
        {a + "EditableText", "CutText", "ii"},
        {a + "EditableText", "DeleteText", "ii"},
        {a + "EditableText", "PasteText", "i"},
        {a + "Image", "GetImageExtents", "u"},
        {a + "Image", "GetImagePosition", "u"},
        {a + "Selection", "GetSelectedChild", "i"},
        {a + "Selection", "SelectChild", "i"},
        {a + "Selection", "DeselectSelectedChild", "i"},
        {a + "Selection", "IsChildSelected", "i"},
        {a + "Selection", "DeselectChild", "i"},
        {a + "Socket", "Embedded", "s"},
        {a + "Table", "GetAccessibleAt", "ii"},
        {a + "Table", "GetIndexAt", "ii"},
        {a + "Table", "GetRowAtIndex", "i"},
        {a + "Table", "GetColumnAtIndex", "i"},
        {a + "Table", "GetRowDescription", "i"},
        {a + "Table", "GetColumnDescription", "i"},
        {a + "Table", "GetRowExtentAt", "ii"},
        {a + "Table", "GetColumnExtentAt", "ii"},
        {a + "Table", "GetRowHeader", "i"},
        {a + "Table", "GetColumnHeader", "i"},
        {a + "Table", "IsRowSelected", "i"},
        {a + "Table", "IsColumnSelected", "i"},
        {a + "Table", "IsSelected", "ii"},
        {a + "Table", "AddRowSelection", "i"},
        {a + "Table", "AddColumnSelection", "i"},
        {a + "Table", "RemoveRowSelection", "i"},
        {a + "Table", "RemoveColumnSelection", "i"},
        {a + "Table", "GetRowColumnExtentsAtIndex", "i"},
        {a + "Text", "GetStringAtOffset", "iu"},
        {a + "Text", "GetText", "ii"},
        {a + "Text", "SetCaretOffset", "i"},
        {a + "Text", "GetTextBeforeOffset", "iu"},
        {a + "Text", "GetTextAtOffset", "iu"},
        {a + "Text", "GetTextAfterOffset", "iu"},
        {a + "Text", "GetCharacterAtOffset", "i"},
        {a + "Text", "GetAttributeValue", "is"},
        {a + "Text", "GetAttributes", "i"},
        {a + "Text", "GetCharacterExtents", "iu"},
        {a + "Text", "GetOffsetAtPoint", "iiu"},
        {a + "Text", "GetSelection", "i"},
        {a + "Text", "AddSelection", "ii"},
        {a + "Text", "RemoveSelection", "i"},
        {a + "Text", "SetSelection", "iii"},
        {a + "Text", "GetRangeExtents", "iiu"},
        {a + "Text", "GetBoundedRanges", "iiiiuuu"},
        {a + "Text", "GetAttributeRun", "ib"},
        {a + "Text", "ScrollSubstringTo", "iiu"},
        {a + "Text", "ScrollSubstringToPoint", "iiuii"},
    };
}

// What the relay refuses of each call asked for here, learnt from the refusal of the call sent with no arguments: the
// arguments it names, or "*" where it refuses the call whatever it carries.
std::set<Signature> refusedOf(const std::set<std::pair<std::string, std::string>>& calls)
{
    std::set<Signature> refused;
    for (const auto& [interface, member] : calls) {
        MessageFraming::Head call;
        call.type = 1;
        call.interface = interface;
        call.member = member;
        const auto refusal = relay::refusal(call);
        if (!refusal)
            continue;
        const std::string said = refusal->why;
        const std::string takes = "the call takes (";
        if (std::string(refusal->error) == "org.freedesktop.DBus.Error.NotSupported") {
            refused.emplace(interface, member, "*");
        } else if (said.starts_with(takes) && said.ends_with("), not ()")) {
            refused.emplace(interface, member, said.substr(takes.size(), said.size() - takes.size() - 9));
        } else {
            ADD_FAILURE() << interface << "." << member << " refused as " << said;
        }
    }
    return refused;
}

} // namespace

TEST(RelayRefusedCalls, TheRelayRefusesTheSameCallsAsWhenTheTableWasCode)
{
    if (QT_VERSION < QT_VERSION_CHECK(6, 4, 0) || QT_VERSION >= QT_VERSION_CHECK(6, 5, 0))
        GTEST_SKIP() << "the set written here is Qt 6.4's";
    const std::set<Signature> expected = refusedOnQt64();
    // Every call refused, and beside them calls of the bridge's own that take arguments or none, and of another
    // interface, that pass.
    std::set<std::pair<std::string, std::string>> asked;
    for (const auto& [interface, member, signature] : expected)
        asked.emplace(interface, member);
    for (const char* member : {"GetChildren", "GetInterfaces", "GetRoleName", "GetState"})
        asked.emplace("org.a11y.atspi.Accessible", member);
    for (const auto& [interface, member] : std::initializer_list<std::pair<const char*, const char*>>{
             {"org.a11y.atspi.Value", "SetCurrentValue"},
             {"org.a11y.atspi.Cache", "GetItems"},
             {"org.a11y.atspi.DeviceEventController", "NotifyListenersSync"},
             {"org.a11y.atspi.Table", "GetSelectedRows"},
             {"org.a11y.atspi.Text", "GetNSelections"},
             {"org.a11y.atspi.Component", "GrabFocus"},
             {"org.a11y.atspi.Action", "GetActions"},
             {"org.a11y.atspi.Application", "GetApplicationBusAddress"},
             {"org.freedesktop.DBus.Introspectable", "Introspect"},
             {"org.freedesktop.DBus.Peer", "Ping"},
             {"org.example.Elsewhere", "GetText"}})
        asked.emplace(interface, member);
    EXPECT_EQ(refusedOf(asked), expected);
}

// The table the program holds, as its build read it, for the Qt it is built with.
TEST(RelayRefusedCalls, TheTableForThisQtIsTheSetRefusedWhenItWasCode)
{
    if (QT_VERSION < QT_VERSION_CHECK(6, 4, 0) || QT_VERSION >= QT_VERSION_CHECK(6, 5, 0))
        GTEST_SKIP() << "the set written here is Qt 6.4's";
    std::set<Signature> table;
    for (const relay::RefusedCall& call : relay::refusedCalls()) {
        EXPECT_TRUE(call.refusedOn(QT_VERSION));
        EXPECT_FALSE(call.retiredBy.empty()) << call.interface << "." << call.member;
        table.emplace(call.interface, call.member, call.arguments.value_or("*"));
    }
    EXPECT_EQ(table.size(), relay::refusedCalls().size()) << "each call once";
    EXPECT_EQ(table, refusedOnQt64());
}

// Each entry is refused from the Qt it names up to the one it names last, not on it; "-": on every later Qt.
TEST(RelayRefusedCalls, EachEntryIsRefusedOnTheQtsItNames)
{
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
    EXPECT_EQ((*read)[2].arguments, std::nullopt) << "refused whatever it carries";
    const struct {
        int qt;
        bool refused[3];
    } cases[] = {
        {QT_VERSION_CHECK(6, 0, 0), {true, false, false}},  {QT_VERSION_CHECK(6, 2, 2), {true, false, false}},
        {QT_VERSION_CHECK(6, 2, 3), {true, false, true}},   {QT_VERSION_CHECK(6, 4, 0), {true, true, true}},
        {QT_VERSION_CHECK(6, 5, 0), {true, true, true}},    {QT_VERSION_CHECK(6, 5, 1), {true, false, true}},
        {QT_VERSION_CHECK(7, 0, 0), {true, false, false}},  {QT_VERSION_CHECK(5, 15, 2), {false, false, false}},
    };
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = relay::readRefusedCalls(c.text);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().starts_with(c.fault)) << read.error();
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
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const Disconnect relayedConnection{"relayed"}, readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    BusRelay relay(localSocketAddresses(bus.address()), 1000ms);
    const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
    ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
    Bridge bridge(relayed);
    const QString toolkit = relayed.baseService();
    const QString text = Bridge::kPath + "/8";
    const QString properties = "org.freedesktop.DBus.Properties";
    const struct {
        QString interface, member;
        QVariantList arguments;
        bool reaches;
    } rows[] = {
        {properties, "Get", {QString("org.a11y.atspi.Selection")}, false},
        {properties, "Get", {}, false},
        {properties, "Get", {QString("org.a11y.atspi.Text"), 1}, false},
        {properties, "Get", {QString("org.a11y.atspi.Text"), QString("CharacterCount")}, true},
        {properties, "GetAll", {}, false},
        {properties, "GetAll", {QString("org.a11y.atspi.Text")}, false},
        {properties, "Set", {QString("org.a11y.atspi.Value"), QString("CurrentValue")}, false},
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
    std::vector<QString> reached;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.interface.toStdString() + "." + row.member.toStdString() + " with " +
                     std::to_string(row.arguments.size()) + " arguments");
        QDBusMessage call = QDBusMessage::createMethodCall(toolkit, text, row.interface, row.member);
        call.setArguments(row.arguments);
        const QDBusMessage answer = answerTo(reader, call);
        if (row.reaches) {
            reached.push_back(row.member);
        } else {
            EXPECT_EQ(answer.errorName().toStdString(), row.member == "GetAll"
                                                            ? "org.freedesktop.DBus.Error.NotSupported"
                                                            : "org.freedesktop.DBus.Error.InvalidArgs");
        }
    }
    // Sent wanting no answer (Qt's send): it would reach the bridge before the next call does.
    QDBusMessage unanswered = QDBusMessage::createMethodCall(toolkit, text, properties, "Get");
    unanswered.setArguments({QString("org.a11y.atspi.Text")});
    ASSERT_TRUE(reader.send(unanswered));
    EXPECT_EQ(answerTo(reader, textCall(toolkit, text, "GetText", {0, -1})).arguments(),
              QVariantList{QStringLiteral("text")});
    reached.push_back("GetText");
    EXPECT_EQ(bridge.asked, reached) << "what reached the toolkit";
    EXPECT_FALSE(relay.silenced());
}
