// What the started studio answers a screen reader on the bus: keys it is slow over, a text's scroll, a table.
#include "ProgramStartOnBus.h"

#include "platform/accessibility_bus/ToolkitAccessibility.h"
#include "platform/hotkeys/KeyChord.h"
#include "support/dbus/KeyListenerStandIn.h"
#include "support/x11/X11TestClient.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <QVariant>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using parlane::testing::KeyListenerStandIn;
using parlane::testing::X11TestClient;

// The accessible object's children (GetChildren of `path` on `connection`); none where it does not answer.
std::vector<std::pair<QString, QString>> childrenOf(const QDBusConnection& bus, const QString& connection,
                                                    const QString& path)
{
    return accessibleChildrenIn(callTurningTheLoop(
        bus, QDBusMessage::createMethodCall(connection, path, "org.a11y.atspi.Accessible", "GetChildren")));
}

// Debian's accessibility registry, which the desktop's accessibility bus starts when it is first called.
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";

// The applications of the program's that the registry on `bus` lists: each one's connection and root.
std::vector<std::pair<QString, QString>> listedByTheRegistry(const QDBusConnection& bus, qint64 pid)
{
    std::vector<std::pair<QString, QString>> listed;
    for (const auto& [owner, root] : childrenOf(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))
        if (bus.interface()->servicePid(owner).value() == uint(pid))
            listed.emplace_back(owner, root);
    return listed;
}

// A screen reader whose key listener takes long over each key, while keys are typed in the studio: the registry
// answers each key's call only once the listener has, long after the toolkit gave up waiting for it, one key after
// another. The studio stays on the registry's list and answers on the bus. Debian's registry, started by the test's
// accessibility bus.
TEST_F(ProgramStart, AScreenReaderSlowOverEachKeyKeepsTheStudioOnTheRegistry)
{
    if (!fs::exists(kRegistry))
        GTEST_SKIP() << kRegistry << " is not installed (Debian's at-spi2-core)";
    // The registry on the test's accessibility bus, which it finds by the variable.
    const fs::path services = scratch / "accessibility-services";
    const fs::path registry = scratch / "registry.sh";
    std::ofstream(registry) << "#!/bin/sh\nAT_SPI_BUS_ADDRESS=\"$DBUS_STARTER_ADDRESS\" exec " << kRegistry << "\n";
    fs::permissions(registry, fs::perms::owner_all);
    parlane::testing::writeServiceFile(services, "org.a11y.atspi.Registry", registry);
    OwnBus accessibilityBus(services);
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    // Running before the program, as a reader switched on at login; half again the relay's bound on silence, within
    // the registry's own bound on a listener.
    KeyListenerStandIn reader(accessibilityBus.address(), std::chrono::milliseconds(1500));
    ASSERT_TRUE(reader.registered()) << reader.fault();
    startWithAScreenReader(accessibilityBus);
    if (HasFatalFailure())
        return;

    const QString watcher = "registry reader";
    struct Disconnect {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect{watcher};
    const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(accessibilityBus.address()), watcher);
    const qint64 pid = program.processId();
    std::vector<std::pair<QString, QString>> listed;
    ASSERT_TRUE(waitUntil([&] { return (listed = listedByTheRegistry(bus, pid)).size() == 1; },
                          "the studio on the registry's list"))
        << program.readAllStandardError().toStdString();
    // The toolkit's connection, which the registry lists.
    const QString studio = listed.front().first;
    bool left = false;
    QDBusServiceWatcher leaving(studio, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&leaving, &QDBusServiceWatcher::serviceUnregistered, [&left] { left = true; });
    // A first start shows the onboarding over the studio's window, and the keys go there: typed once the window
    // manager has made it the active window, with the input focus.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto windows = wm.windowsOf(pid);
            return windows.size() == 2 && wm.activeWindow() == windows.back() && wm.inputFocus() == windows.back();
        },
        "the onboarding over the studio's window, active"));
    constexpr int kKeys = 3;
    {
        X11TestClient keyboard;
        ASSERT_TRUE(keyboard.connected());
        for (int key = 0; key < kKeys; ++key)
            keyboard.pressAndRelease({parlane::platform::carbon::key::y, 0});
    }
    // Each press and each release goes to the reader in turn: they have gone through once it has answered the last
    // one, or the studio has left the bus.
    EXPECT_TRUE(waitUntil([&] { return reader.answered() == 2 * kKeys || left; }, "the reader to answer each key typed"));

    EXPECT_TRUE(bus.interface()->isServiceRegistered(studio).value()) << "the studio's connection on the bus";
    listed = listedByTheRegistry(bus, pid);
    EXPECT_EQ(listed.size(), 1u) << "the studio on the registry's list once the keys went through";
    const QDBusMessage name =
        bus.call(QDBusMessage::createMethodCall(studio, "/org/a11y/atspi/accessible/root",
                                                "org.freedesktop.DBus.Properties", "Get")
                     << QString("org.a11y.atspi.Accessible") << QString("Name"),
                 QDBus::Block, waitLimitMs);
    EXPECT_EQ(name.type(), QDBusMessage::ReplyMessage) << "the studio's answer on the bus: "
                                                       << name.errorMessage().toStdString();
    std::vector<std::string> typed;
    for (int key = 0; key < kKeys; ++key)
        typed.insert(typed.end(), {"press y", "release y"});
    EXPECT_EQ(reader.told(), typed) << "the keys the reader was told of";
    EXPECT_EQ(reader.answered(), 2 * kKeys);
    quitsOnSigterm();
    // Each key went on without the reader's answer: nothing on the terminal says a connection broke.
    const std::string said = program.readAllStandardError().toStdString();
    EXPECT_EQ(said.find("Did not receive a reply"), std::string::npos) << said;
}

// A box a screen reader reads on the bus (desktop coordinates): an object's (Component.GetExtents) or a character's
// (Text.GetCharacterExtents, `offset`).
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool holds(const Box& inner) const
    {
        return inner.y >= y && inner.y + inner.height <= y + height && inner.height > 0;
    }
};
std::optional<Box> boxOf(const ProgramOnBus& studio, const QString& path, std::optional<int> offset = std::nullopt)
{
    const QDBusMessage extents =
        offset ? studio.call(path, "org.a11y.atspi.Text", "GetCharacterExtents", {*offset, 0u})
               : studio.call(path, "org.a11y.atspi.Component", "GetExtents", {0u});
    if (extents.type() != QDBusMessage::ReplyMessage || extents.arguments().isEmpty())
        return std::nullopt;
    Box box;
    if (offset) {
        const QVariantList values = extents.arguments();
        if (values.size() != 4)
            return std::nullopt;
        box = {values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt()};
    } else {
        const auto read = extents.arguments().at(0).value<QDBusArgument>();
        read.beginStructure();
        read >> box.x >> box.y >> box.width >> box.height;
        read.endStructure();
    }
    return box;
}

// A screen reader's say-all asks the text it reads to bring each line into view (Text.ScrollSubstringTo), here in
// the licence text of Acknowledgements, taller than its pane: the pane scrolls to the line asked for, and back. Asked
// of what is no text, it answers an error.
TEST_F(ProgramStart, ALicenceTextScrollsToTheLineAScreenReaderReads)
{
    if (!parlane::platform::kRelayScrollsText)
        GTEST_SKIP() << "this Qt's accessibility bridge answers the call itself";
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "Acknowledgements", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto text = studio.find(pane, "text", 16, "Full license text");
        ASSERT_TRUE(text) << "the licence text on the bus";
        const QDBusMessage count = studio.call(*text, "org.freedesktop.DBus.Properties", "Get",
                                               {QString("org.a11y.atspi.Text"), QString("CharacterCount")});
        ASSERT_EQ(count.type(), QDBusMessage::ReplyMessage) << count.errorMessage().toStdString();
        const int length = count.arguments().at(0).value<QDBusVariant>().variant().toInt();
        ASSERT_GT(length, 2000) << "a licence text taller than its pane";
        // Where the screen shows it (the pane's toolbar is a line's height of it).
        const auto view = boxOf(studio, pane);
        ASSERT_TRUE(view);
        const auto shows = [&](int offset) {
            const auto character = boxOf(studio, *text, offset);
            return character && view->holds(*character);
        };
        ASSERT_FALSE(shows(length - 1)) << "the text's end out of view at first";

        constexpr unsigned kAnywhere = 6; // where say-all asks for it
        for (const int start : {length - 20, 0}) {
            SCOPED_TRACE("a line from " + std::to_string(start));
            const QDBusMessage answer =
                studio.call(*text, "org.a11y.atspi.Text", "ScrollSubstringTo", {start, start + 20, kAnywhere});
            EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
            EXPECT_TRUE(!answer.arguments().isEmpty() && answer.arguments().at(0).toBool()) << "told it scrolled";
            EXPECT_TRUE(waitUntil([&] { return shows(start) && shows(start + 19); }, "the line in view"));
            if (start > 0) {
                EXPECT_FALSE(shows(0)) << "the first line gone from view";
            }
        }
        // A path that names no object (one gone, or never made), and one that names no text.
        for (const QString& none : {QString("/org/a11y/atspi/accessible/4294967295"), pane}) {
            SCOPED_TRACE(none.toStdString());
            const QDBusMessage answer =
                studio.call(none, "org.a11y.atspi.Text", "ScrollSubstringTo", {0, 1, kAnywhere});
            EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage) << "said to have scrolled it";
        }
    });
}

// An item of a text as the bus answers GetText{Before,At,After}Offset or GetStringAtOffset: its text, start and end;
// a start of -1 where the answer was an error or had another shape.
struct AskedItem {
    QString text;
    int start = -1;
    int end = -1;
    bool operator==(const AskedItem&) const = default;
};

AskedItem askText(const ProgramOnBus& studio, const QString& text, const char* method, int offset, unsigned boundary)
{
    const QDBusMessage answer = studio.call(text, "org.a11y.atspi.Text", method, {offset, boundary});
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 3)
        return {};
    return {answer.arguments().at(0).toString(), answer.arguments().at(1).toInt(), answer.arguments().at(2).toInt()};
}

// The licence text of Acknowledgements on the bus (in `pane`), and what it says; none where it cannot be read.
std::optional<std::pair<QString, QString>> licenceText(const ProgramOnBus& studio, const QString& pane)
{
    const auto text = studio.find(pane, "text", 16, "Full license text");
    if (!text)
        return std::nullopt;
    const QDBusMessage all = studio.call(*text, "org.a11y.atspi.Text", "GetText", {0, -1});
    if (all.type() != QDBusMessage::ReplyMessage || all.arguments().isEmpty())
        return std::nullopt;
    return std::pair(*text, all.arguments().at(0).toString());
}

// A screen reader moving word by word asks the text on the bus for the word at the caret by AT-SPI's word start
// (Orca 43's Ctrl+Right and Ctrl+Left): each word runs from its start to the next word's, the spaces and marks after
// it with it, and the words before and after it meet it, here through the licence text of Acknowledgements (a
// read-only text area, as the Polished text and the Diff are). Qt's own answer took the space as a word of its own.
TEST_F(ProgramStart, ALicenceTextIsReadWordByWordOnTheBus)
{
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "Acknowledgements", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto licence = licenceText(studio, pane);
        ASSERT_TRUE(licence) << "the licence text on the bus";
        const auto& [text, said] = *licence;
        ASSERT_GT(said.size(), 300);
        const auto wordy = [&](qsizetype at) { return said.at(at).isLetterOrNumber(); };
        constexpr unsigned kWordStart = 1;
        const auto ask = [&](const char* method, int offset) {
            return askText(studio, text, method, offset, kWordStart);
        };
        for (int offset = 0; offset < 300; offset += 7) {
            SCOPED_TRACE("at " + std::to_string(offset) + " of \"" + said.mid(offset, 20).toStdString() + '"');
            const AskedItem at = ask("GetTextAtOffset", offset);
            ASSERT_TRUE(at.start >= 0 && at.start <= offset && offset < at.end) << at.start << '-' << at.end;
            EXPECT_EQ(at.text, said.mid(at.start, at.end - at.start));
            // From a word's start (or the text's) to the next word's start (or the text's end).
            EXPECT_TRUE(at.start == 0 || (wordy(at.start) && !wordy(at.start - 1))) << at.text.toStdString();
            EXPECT_TRUE(at.end == said.size() || (wordy(at.end) && !wordy(at.end - 1))) << at.text.toStdString();
            const AskedItem after = ask("GetTextAfterOffset", offset);
            EXPECT_EQ(after.start, at.end) << after.text.toStdString();
            if (at.start > 0) {
                EXPECT_EQ(ask("GetTextBeforeOffset", offset).end, at.start);
            }
        }
    });
}

// AT-SPI's end forms asked on the bus, which Qt's bridge folds into the start forms and the relay answers itself: a
// word runs from one word's end to the next one's end, a sentence from one sentence's end (its spaces after) to the
// next's, a line from the break before it to its end; the items before and after meet it. GetStringAtOffset, which
// the bridge does not answer, reads by the start forms. Here through the licence text of Acknowledgements.
TEST_F(ProgramStart, ALicenceTextIsReadByTheEndsOfItsWordsSentencesAndLinesOnTheBus)
{
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "Acknowledgements", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto licence = licenceText(studio, pane);
        ASSERT_TRUE(licence) << "the licence text on the bus";
        const auto& [text, said] = *licence;
        ASSERT_GT(said.size(), 300);
        const auto ask = [&](const char* method, int offset, unsigned boundary) {
            return askText(studio, text, method, offset, boundary);
        };
        const auto wordy = [&](qsizetype at) { return at >= 0 && at < said.size() && said.at(at).isLetterOrNumber(); };
        const auto lineBreak = [&](qsizetype at) { return at >= 0 && at < said.size() && said.at(at) == u'\n'; };
        // AT-SPI's numbers: each end form, with the start form it differs from, and where its items end.
        constexpr unsigned kWordStart = 1, kWordEnd = 2, kSentenceStart = 3, kSentenceEnd = 4, kLineStart = 5,
                           kLineEnd = 6;
        const struct {
            unsigned end, start;
            std::function<bool(qsizetype)> endsAt; // besides the text's end
        } forms[] = {
            {kWordEnd, kWordStart, [&](qsizetype at) { return wordy(at - 1) && !wordy(at); }},
            {kSentenceEnd, kSentenceStart, [&](qsizetype at) { return at > 0 && !said.at(at - 1).isSpace(); }},
            // Where a line (as the text lays it out) ends: at its break, or where it wraps.
            {kLineEnd, kLineStart,
             [&](qsizetype at) {
                 return lineBreak(at) ||
                     (at > 0 && !lineBreak(at - 1) && ask("GetTextAtOffset", int(at - 1), kLineStart).end == at);
             }},
        };
        for (const auto& form : forms) {
            int differs = 0;
            for (int offset = 0; offset < 300; offset += 7) {
                SCOPED_TRACE("the end form " + std::to_string(form.end) + " at " + std::to_string(offset) +
                             " of \"" + said.mid(offset, 20).toStdString() + '"');
                const AskedItem at = ask("GetTextAtOffset", offset, form.end);
                ASSERT_TRUE(at.start >= 0 && at.start <= offset && offset < at.end) << at.start << '-' << at.end;
                EXPECT_EQ(at.text, said.mid(at.start, at.end - at.start));
                EXPECT_TRUE(at.start == 0 || form.endsAt(at.start)) << at.text.toStdString();
                EXPECT_TRUE(at.end == said.size() || form.endsAt(at.end)) << at.text.toStdString();
                EXPECT_EQ(ask("GetTextAfterOffset", offset, form.end).start, at.end);
                if (at.start > 0) {
                    EXPECT_EQ(ask("GetTextBeforeOffset", offset, form.end).end, at.start);
                }
                differs += at != ask("GetTextAtOffset", offset, form.start);
            }
            EXPECT_GT(differs, 0) << "the end form " << form.end << " answered as its start form";
        }
        constexpr unsigned kWordGranularity = 1;
        for (int offset = 0; offset < 300; offset += 29)
            EXPECT_EQ(ask("GetStringAtOffset", offset, kWordGranularity), ask("GetTextAtOffset", offset, kWordStart))
                << "at " << offset;
    });
}

} // namespace

namespace {

// AT-SPI's roles, by number, as a screen reader reads them (GetRole) and names them itself.
constexpr unsigned kAtspiMenu = 33;
constexpr unsigned kAtspiMenuItem = 35;

unsigned roleOf(const ProgramOnBus& program, const QString& path)
{
    const QDBusMessage role = program.call(path, "org.a11y.atspi.Accessible", "GetRole");
    return role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty() ? role.arguments().at(0).toUInt()
                                                                                      : 0;
}

QString parentOf(const ProgramOnBus& program, const QString& path)
{
    QString owner;
    QDBusObjectPath parent;
    const QDBusArgument value = program.property(path, "Parent").value<QDBusArgument>();
    value.beginStructure();
    value >> owner >> parent;
    value.endStructure();
    return parent.path();
}

// Orca names, of what holds the item the keys reach, a menu ("Parlane menu") and never a menu item or a popup menu;
// and it passes over the focus of the menu's title when the first item takes the focus at once, as F10 and Alt+P
// give it. Walked up from its items, the window's menu is a menu named "Parlane" under the menu bar, as GTK has it.
TEST_F(ProgramStart, TheWindowsMenuIsToAReaderAMenuNamedParlaneAboveItsItems)
{
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readStudio(accessibilityBus, [&](const ProgramOnBus& studio, const QString& window, const auto&) {
        const auto bar = studio.find(window, "menu bar", 1);
        ASSERT_TRUE(bar) << "the window's menu bar";
        const std::vector<QString> titles = studio.children(*bar);
        ASSERT_EQ(titles.size(), 1u);
        const QString& title = titles.front();
        EXPECT_EQ(roleOf(studio, title), kAtspiMenu);
        EXPECT_EQ(studio.role(title), "menu");
        EXPECT_EQ(studio.name(title), "Parlane");
        const std::vector<QString> popups = studio.children(title);
        ASSERT_EQ(popups.size(), 1u) << "the menu the title opens";
        EXPECT_EQ(parentOf(studio, popups.front()), title);
        QStringList items;
        for (const QString& item : studio.children(popups.front()))
            if (roleOf(studio, item) == kAtspiMenuItem) {
                items << QString::fromStdString(studio.name(item));
                EXPECT_EQ(parentOf(studio, item), popups.front());
            }
        EXPECT_EQ(items, (QStringList{QString::fromUtf8("Check for Updates\u2026"),
                                      QString::fromUtf8("Reset Onboarding\u2026"), "Quit Parlane"}));
    });
}

// A screen reader walks a table that offers no selection row by row (Orca's flat review asks each row of History):
// History's table says it offers its selection, and answers for it from its own.
TEST_F(ProgramStart, HistorysTableOffersItsSelectionToAScreenReader)
{
    if (!parlane::platform::kRelayReadsSelection)
        GTEST_SKIP() << "this Qt's accessibility bridge offers the selection itself";
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "History", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto table = studio.find(pane, "table", 16);
        ASSERT_TRUE(table) << "History's table on the bus";
        const QDBusMessage offered = studio.call(*table, "org.a11y.atspi.Accessible", "GetInterfaces", {});
        ASSERT_EQ(offered.type(), QDBusMessage::ReplyMessage) << offered.errorMessage().toStdString();
        const QStringList interfaces = offered.arguments().value(0).toStringList();
        EXPECT_TRUE(interfaces.contains("org.a11y.atspi.Table"));
        EXPECT_TRUE(interfaces.contains("org.a11y.atspi.Selection"));

        const QDBusMessage count = studio.call(*table, "org.freedesktop.DBus.Properties", "Get",
                                               {QString("org.a11y.atspi.Selection"), QString("NSelectedChildren")});
        ASSERT_EQ(count.type(), QDBusMessage::ReplyMessage) << count.errorMessage().toStdString();
        EXPECT_EQ(count.arguments().value(0).value<QDBusVariant>().variant(), QVariant(0)) << "an empty history";
        EXPECT_EQ(studio.call(*table, "org.a11y.atspi.Selection", "GetSelectedChild", {0}).type(),
                  QDBusMessage::ErrorMessage)
            << "no row to give";
    });
}

// Any program on the accessibility bus may ask History's table about a cell out of it (an empty history has none): each
// such call is an error, and the program goes on answering.
TEST_F(ProgramStart, ACellOutOfHistorysTableIsAnErrorAndTheProgramGoesOn)
{
    if (!parlane::platform::kRelayReadsCells)
        GTEST_SKIP() << "this Qt's accessibility bridge answers its tables' cells itself";
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "History", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto table = studio.find(pane, "table", 16);
        ASSERT_TRUE(table) << "History's table on the bus";
        const struct {
            const char* member;
            QVariantList arguments;
        } calls[] = {
            {"GetRowExtentAt", {INT_MAX, INT_MAX}},
            {"GetRowExtentAt", {0, 0}},
            {"GetColumnExtentAt", {-1, 0}},
            {"GetColumnExtentAt", {0, INT_MIN}},
            {"IsSelected", {0, -1}},
            {"IsSelected", {INT_MIN, 0}},
            {"GetRowColumnExtentsAtIndex", {INT_MAX}},
            {"GetRowColumnExtentsAtIndex", {-1}},
        };
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.member) + " of " +
                         QVariant(call.arguments).toStringList().join(",").toStdString());
            EXPECT_EQ(studio.call(*table, "org.a11y.atspi.Table", call.member, call.arguments).type(),
                      QDBusMessage::ErrorMessage);
            ASSERT_EQ(studio.role(*table), "table") << "the program still answers";
        }
    });
}

// Any program on the accessibility bus may call the studio's objects with arguments missing or of another type, ask
// for all of an object's properties at once, or for the box of the widest range of a text: each such call is answered
// with an error, and the program goes on answering (and ends well).
TEST_F(ProgramStart, ACallWithoutItsArgumentsIsAnErrorAndTheProgramGoesOn)
{
    OwnBus accessibilityBus;
    ASSERT_TRUE(accessibilityBus.started()) << accessibilityBus.fault();
    readScreen(accessibilityBus, "History", [&](const ProgramOnBus& studio, const QString& pane) {
        const auto table = studio.find(pane, "table", 16);
        ASSERT_TRUE(table) << "History's table on the bus";
        const QString properties = "org.freedesktop.DBus.Properties";
        const struct {
            QString interface, member;
            QVariantList arguments;
        } calls[] = {
            {properties, "Get", {QString("org.a11y.atspi.Selection")}},
            {properties, "Get", {}},
            {"org.a11y.atspi.Selection", "GetSelectedChild", {}},
            {"org.a11y.atspi.Selection", "IsChildSelected", {QString("0")}},
            {"org.a11y.atspi.Table", "GetAccessibleAt", {0}},
            {"org.a11y.atspi.Text", "ScrollSubstringTo", {0, 1}},
            {"org.a11y.atspi.Accessible", "GetChildAtIndex", {}},
            {properties, "GetAll", {QString("org.a11y.atspi.Accessible")}},
        };
        for (const auto& call : calls) {
            SCOPED_TRACE(call.interface.toStdString() + "." + call.member.toStdString() + " with " +
                         std::to_string(call.arguments.size()) + " arguments");
            const QDBusMessage answer = studio.call(*table, call.interface, call.member, call.arguments);
            EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(answer.errorName().toStdString(), call.member == "GetAll"
                                                            ? "org.freedesktop.DBus.Error.NotSupported"
                                                            : "org.freedesktop.DBus.Error.InvalidArgs");
            ASSERT_EQ(studio.role(*table), "table") << "the program still answers";
        }
        // The box of a text's range the toolkit would walk character by character, for minutes.
        const auto text = studio.find(pane, "text", 16);
        ASSERT_TRUE(text) << "a text on History";
        for (const QVariantList& range : {QVariantList{INT_MIN, INT_MAX, 0u}, QVariantList{0, INT_MAX, 0u}}) {
            const QDBusMessage answer = studio.call(*text, "org.a11y.atspi.Text", "GetRangeExtents", range);
            EXPECT_EQ(answer.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
            ASSERT_EQ(studio.role(*table), "table") << "the program still answers";
        }
        const QDBusMessage word = studio.call(*text, "org.a11y.atspi.Text", "GetRangeExtents", {0, 3, 0u});
        EXPECT_EQ(word.type(), QDBusMessage::ReplyMessage) << word.errorMessage().toStdString();
    });
}

} // namespace
