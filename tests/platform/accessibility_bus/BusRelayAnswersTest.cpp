// What the relay answers for the toolkit's bridge: a text's scroll into view and its items by an end form or a
// granularity, and a table's selection, cells and children.
#include "platform/accessibility_bus/BusRelay.h"

#include "BusRelayTestSupport.h"
#include "support/WaitUntil.h"
#include "support/dbus/AccessibleChildren.h"
#include "support/dbus/OwnBus.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace parlane::platform;
using parlane::testing::answerTo;
using parlane::testing::Bridge;
using parlane::testing::Disconnect;
using parlane::testing::OwnBus;
using parlane::testing::textCall;
using parlane::testing::waitLimitMs;
using parlane::testing::waitUntil;

namespace {

using namespace std::chrono_literals;

// What the relay's thread hands the scroller, kept for the test.
struct Scrolls {
    std::mutex mutex;
    std::vector<TextScroll> asked;
    std::vector<ScrollAnswer> kept;

    std::size_t count()
    {
        const std::lock_guard lock(mutex);
        return asked.size();
    }
};

} // namespace

// A screen reader asks a text of the toolkit's to bring a line into view (say-all, at each line): the relay hands the
// call to its scroller instead of the toolkit's bridge, which has no answer for it, and sends the reader the answer
// the scroller gives later from another thread; one it never gives is false, and where it finds no such text, an
// error. The text's other calls still reach the
// bridge, and with no scroller every scroll made as readers make it does.
TEST(BusRelay, ATextScrollTheToolkitHasNoAnswerForIsAnsweredByTheScroller)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const Disconnect relayedConnection{"relayed"}, readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    for (const bool scrolls : {true, false}) {
        SCOPED_TRACE(scrolls ? "with a scroller" : "with none");
        Scrolls scrolled;
        TextScroller scroller;
        if (scrolls)
            scroller = [&scrolled](const TextScroll& scroll, ScrollAnswer answer) {
                const std::lock_guard lock(scrolled.mutex);
                scrolled.asked.push_back(scroll);
                if (scroll.path.ends_with("/7"))
                    scrolled.kept.push_back(std::move(answer));
                else if (scroll.path.ends_with("/9"))
                    answer(std::nullopt); // no such text
            };
        BusRelay relay(localSocketAddresses(bus.address()), 1000ms, scroller);
        {
            const QDBusConnection relayed =
                QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
            ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
            Bridge bridge(relayed);
            const QString toolkit = relayed.baseService();
            const QString text = Bridge::kPath + "/7";

            const QDBusPendingCall kept =
                reader.asyncCall(textCall(toolkit, text, "ScrollSubstringTo", {3, 9, 6u}), waitLimitMs);
            if (scrolls) {
                ASSERT_TRUE(waitUntil([&] { return scrolled.count() == 1; }, "the scroller to be asked"));
                {
                    const std::lock_guard lock(scrolled.mutex);
                    EXPECT_EQ(scrolled.asked[0].path, text.toStdString());
                    EXPECT_EQ(scrolled.asked[0].start, 3);
                    EXPECT_EQ(scrolled.asked[0].end, 9);
                }
                std::thread([&] {
                    const std::lock_guard lock(scrolled.mutex);
                    scrolled.kept.at(0)(true);
                    scrolled.kept.at(0)(false); // once given, an answer stays
                }).join();
            }
            ASSERT_TRUE(waitUntil([&] { return kept.isFinished(); }, "the reader's answer"));
            const QDBusMessage answer = kept.reply();
            if (scrolls) {
                EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
                EXPECT_EQ(answer.arguments(), QVariantList{true});
            } else {
                EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage) << "the bridge's own answer";
            }

            const QDBusMessage dropped = answerTo(reader, textCall(toolkit, Bridge::kPath + "/8", "ScrollSubstringTo",
                                                                   {0, 1, 6u}));
            EXPECT_EQ(dropped.type(), scrolls ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage);
            if (scrolls) {
                EXPECT_EQ(dropped.arguments(), QVariantList{false}) << "an answer never given";
            }

            const QDBusMessage nothing = answerTo(reader, textCall(toolkit, Bridge::kPath + "/9", "ScrollSubstringTo",
                                                                   {0, 1, 6u}));
            EXPECT_EQ(nothing.type(), QDBusMessage::ErrorMessage);
            if (scrolls) {
                EXPECT_EQ(nothing.errorName().toStdString(), "org.freedesktop.DBus.Error.UnknownObject")
                    << "no such text";
            }

            EXPECT_EQ(answerTo(reader, textCall(toolkit, text, "GetText", {0, -1})).arguments(),
                      QVariantList{QStringLiteral("text")});
            EXPECT_EQ(answerTo(reader, textCall(toolkit, text, "ScrollSubstringTo", {0, 1})).type(),
                      QDBusMessage::ErrorMessage);
            EXPECT_EQ(scrolled.count(), scrolls ? 3u : 0u);
            const std::vector<QString> reached =
                scrolls ? std::vector<QString>{"GetText"}
                        : std::vector<QString>{"ScrollSubstringTo", "ScrollSubstringTo", "ScrollSubstringTo",
                                               "GetText"};
            EXPECT_EQ(bridge.asked, reached) << "what reached the toolkit";
            EXPECT_FALSE(relay.silenced());
        }
        QDBusConnection::disconnectFromBus("relayed");
    }
}

// A screen reader asks a text for an item by an end form (word, sentence, line), which Qt 6.4's bridge answers as the
// start form, or by a granularity, which it does not answer: given a text reader, the relay hands it those calls and
// sends the reader its answer, given later from another thread (none: an error), while the toolkit's other calls,
// start forms and unknown boundaries among them, pass to the bridge and are answered meanwhile.
TEST(BusRelay, AnEndFormOrAGranularityIsTheTextReadersToAnswer)
{
    using parlane::platform::TextBoundary;
    using parlane::platform::TextItem;
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const Disconnect readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    std::mutex mutex;
    std::vector<TextQuestion> asked;
    std::vector<TextAnswer> kept;
    const auto count = [&] {
        const std::lock_guard lock(mutex);
        return asked.size();
    };
    BusRelay relay(localSocketAddresses(bus.address()), 1000ms, {}, {}, {},
                   [&](const TextQuestion& question, TextAnswer answer) {
                       const std::lock_guard lock(mutex);
                       asked.push_back(question);
                       kept.push_back(std::move(answer));
                   });
    const Disconnect relayedConnection{"relayed"};
    const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
    ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
    Bridge bridge(relayed);
    const QString toolkit = relayed.baseService();
    const QString text = Bridge::kPath + "/3";
    const struct {
        const char* member;
        unsigned boundary;
        TextItem which;
        TextBoundary asked;
    } handed[] = {
        {"GetTextAtOffset", 2, TextItem::at, TextBoundary::wordEnd},
        {"GetTextBeforeOffset", 4, TextItem::before, TextBoundary::sentenceEnd},
        {"GetTextAfterOffset", 6, TextItem::after, TextBoundary::lineEnd},
        {"GetStringAtOffset", 1, TextItem::at, TextBoundary::wordStart},
        {"GetStringAtOffset", 4, TextItem::at, TextBoundary::paragraph},
    };
    for (std::size_t i = 0; i < std::size(handed); ++i) {
        SCOPED_TRACE(std::string(handed[i].member) + " by " + std::to_string(handed[i].boundary));
        const QDBusPendingCall call =
            reader.asyncCall(textCall(toolkit, text, handed[i].member, {-7, handed[i].boundary}), waitLimitMs);
        ASSERT_TRUE(waitUntil([&] { return count() == i + 1; }, "the text reader to be asked"));
        {
            const std::lock_guard lock(mutex);
            EXPECT_EQ(asked[i].path, text.toStdString());
            EXPECT_EQ(asked[i].which, handed[i].which);
            EXPECT_EQ(asked[i].offset, -7);
            EXPECT_EQ(asked[i].boundary, handed[i].asked);
        }
        // Meanwhile the toolkit answers what is its own.
        EXPECT_EQ(answerTo(reader, textCall(toolkit, text, "GetText", {0, -1})).arguments(),
                  QVariantList{QStringLiteral("text")});
        EXPECT_FALSE(call.isFinished());
        std::thread([&] {
            const std::lock_guard lock(mutex);
            kept[i](TextReply{"é word", 4, 10});
        }).join();
        ASSERT_TRUE(waitUntil([&] { return call.isFinished(); }, "the reader's answer"));
        EXPECT_EQ(call.reply().arguments(), (QVariantList{QStringLiteral("é word"), 4, 10}));
    }
    const QDBusPendingCall none = reader.asyncCall(textCall(toolkit, text, "GetTextAtOffset", {0, 2u}), waitLimitMs);
    ASSERT_TRUE(waitUntil([&] { return count() == std::size(handed) + 1; }, "the text reader to be asked"));
    std::thread([&] {
        const std::lock_guard lock(mutex);
        kept.back()(std::nullopt);
    }).join();
    ASSERT_TRUE(waitUntil([&] { return none.isFinished(); }, "the reader's answer"));
    EXPECT_EQ(none.reply().errorName().toStdString(), "org.freedesktop.DBus.Error.UnknownObject") << "no such text";
    // The start forms and what no boundary names are the toolkit's.
    for (const auto& [member, boundary] : {std::pair("GetTextAtOffset", 1u), std::pair("GetTextBeforeOffset", 5u),
                                           std::pair("GetTextAfterOffset", 7u), std::pair("GetStringAtOffset", 5u)})
        answerTo(reader, textCall(toolkit, text, member, {0, boundary}));
    EXPECT_EQ(count(), std::size(handed) + 1);
    EXPECT_EQ(bridge.asked, (std::vector<QString>{"GetText", "GetText", "GetText", "GetText", "GetText",
                                                  "GetTextAtOffset", "GetTextBeforeOffset", "GetTextAfterOffset",
                                                  "GetStringAtOffset"}));
    EXPECT_FALSE(relay.silenced());
}

namespace {

QDBusMessage callOn(const QString& owner, const QString& path, const QString& interface, const QString& member,
                    const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(owner, path, interface, member);
    call.setArguments(arguments);
    return call;
}

} // namespace

// A screen reader walks a table that offers no selection row by row. Given a selection reader, the relay adds the
// selection to what the toolkit says a table offers, and hands the reader a reader's questions about it (answered
// later, from another thread; none is an error); a text offers what the toolkit says, and what changes a selection,
// or reads another property, still reaches the toolkit. With no reader, everything does.
TEST(BusRelay, ATableOffersTheSelectionTheTableReaderReads)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const Disconnect relayedConnection{"relayed"}, readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    const QString table = Bridge::kPath + "/7", text = Bridge::kPath + "/8";
    const QString kSelection = "org.a11y.atspi.Selection";
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "with a selection reader" : "with none");
        std::mutex mutex;
        std::vector<TableQuestion> asked;
        std::vector<std::thread> givers; // joined before they go
        TableReader selection;
        if (reads)
            selection = [&](const TableQuestion& question, TableAnswer answer) {
                const std::lock_guard lock(mutex);
                asked.push_back(question);
                givers.emplace_back([question, answer = std::move(answer)] {
                    if (!question.path.ends_with("/7"))
                        return; // never given
                    answer(TableReply{1, question.index == 2, Bridge::kPath.toStdString() + "/9"});
                });
            };
        BusRelay relay(localSocketAddresses(bus.address()), 1000ms, {}, selection);
        {
            const QDBusConnection relayed =
                QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
            ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
            Bridge bridge(relayed);
            const QString toolkit = relayed.baseService();
            const auto offered = [&](const QString& path) {
                const QDBusMessage answer =
                    answerTo(reader, callOn(toolkit, path, "org.a11y.atspi.Accessible", "GetInterfaces"));
                return answer.arguments().value(0).toStringList();
            };
            EXPECT_EQ(offered(table).contains(kSelection), reads);
            EXPECT_EQ(offered(table).count("org.a11y.atspi.Table"), 1);
            EXPECT_EQ(offered(text), (QStringList{"org.a11y.atspi.Accessible", "org.a11y.atspi.Component",
                                                  "org.a11y.atspi.Text"}));

            const QDBusMessage count = answerTo(reader, callOn(toolkit, table, "org.freedesktop.DBus.Properties", "Get",
                                                               {kSelection, QString("NSelectedChildren")}));
            const QDBusMessage child =
                answerTo(reader, callOn(toolkit, table, kSelection, "GetSelectedChild", {0}));
            const QDBusMessage second = answerTo(reader, callOn(toolkit, table, kSelection, "IsChildSelected", {2}));
            const QDBusMessage first = answerTo(reader, callOn(toolkit, table, kSelection, "IsChildSelected", {1}));
            const QDBusMessage none = answerTo(reader, callOn(toolkit, text, kSelection, "IsChildSelected", {0}));
            EXPECT_EQ(none.type(), QDBusMessage::ErrorMessage);
            if (reads) {
                ASSERT_EQ(count.type(), QDBusMessage::ReplyMessage) << count.errorMessage().toStdString();
                EXPECT_EQ(count.arguments().value(0).value<QDBusVariant>().variant(), QVariant(1));
                ASSERT_EQ(child.type(), QDBusMessage::ReplyMessage) << child.errorMessage().toStdString();
                EXPECT_EQ(child.signature(), "(so)");
                const auto reference = child.arguments().value(0).value<QDBusArgument>();
                QString name;
                QDBusObjectPath path;
                reference.beginStructure();
                reference >> name >> path;
                reference.endStructure();
                EXPECT_EQ(name, toolkit);
                EXPECT_EQ(path.path(), Bridge::kPath + "/9");
                EXPECT_EQ(second.arguments(), QVariantList{true});
                EXPECT_EQ(first.arguments(), QVariantList{false});
            } else {
                for (const QDBusMessage& answer : {count, child, second, first})
                    EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage) << "the bridge's own answer";
            }

            EXPECT_EQ(answerTo(reader, callOn(toolkit, table, kSelection, "SelectChild", {0})).type(),
                      QDBusMessage::ErrorMessage);
            EXPECT_EQ(answerTo(reader, callOn(toolkit, text, "org.freedesktop.DBus.Properties", "Get",
                                              {QString("org.a11y.atspi.Text"), QString("CharacterCount")}))
                          .type(),
                      QDBusMessage::ErrorMessage);
            const std::vector<QString> reached =
                reads ? std::vector<QString>{"GetInterfaces", "GetInterfaces", "GetInterfaces", "SelectChild", "Get"}
                      : std::vector<QString>{"GetInterfaces", "GetInterfaces", "GetInterfaces", "Get",
                                             "GetSelectedChild", "IsChildSelected", "IsChildSelected",
                                             "IsChildSelected", "SelectChild", "Get"};
            EXPECT_EQ(bridge.asked, reached) << "what reached the toolkit";
            EXPECT_FALSE(relay.silenced());
        }
        QDBusConnection::disconnectFromBus("relayed");
        const std::lock_guard lock(mutex);
        for (std::thread& giver : givers)
            giver.join();
        EXPECT_EQ(asked.size(), reads ? 5u : 0u);
    }
}

// Qt 6.4's bridge reads the cell a Table call names unchecked (the program ends on one out of the table): given a table
// reader, the calls about one cell are the reader's to answer (none: an error), and never reach the toolkit.
TEST(BusRelay, ATablesCellCallsAreTheTableReadersToAnswer)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const Disconnect relayedConnection{"relayed"}, readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    using Asked = TableQuestion::Asked;
    std::mutex mutex;
    std::vector<TableQuestion> asked;
    // A table of two rows and one column, whose second row is selected.
    const TableReader tables = [&](const TableQuestion& question, TableAnswer answer) {
        const std::lock_guard lock(mutex);
        asked.push_back(question);
        const bool inside = question.asked == Asked::childExtents
            ? question.index >= 0 && question.index < 2
            : question.row >= 0 && question.row < 2 && question.column == 0;
        if (!inside)
            return answer(std::nullopt);
        const std::int32_t row = question.asked == Asked::childExtents ? question.index : question.row;
        answer(TableReply{0, row == 1, {}, row, 0, 1, 1});
    };
    BusRelay relay(localSocketAddresses(bus.address()), 1000ms, {}, tables);
    const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
    ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
    Bridge bridge(relayed);
    const struct {
        const char* member;
        QVariantList arguments;
        QVariantList answer; // empty: an error
    } cases[] = {
        {"GetRowExtentAt", {1, 0}, {1}},
        {"GetRowExtentAt", {INT_MAX, INT_MAX}, {}},
        {"GetRowExtentAt", {0, -1}, {}},
        {"GetColumnExtentAt", {0, 0}, {1}},
        {"GetColumnExtentAt", {-1, 0}, {}},
        {"GetColumnExtentAt", {2, 0}, {}},
        {"IsSelected", {1, 0}, {true}},
        {"IsSelected", {0, 0}, {false}},
        {"IsSelected", {INT_MIN, 0}, {}},
        {"IsSelected", {0, 1}, {}},
        {"GetRowColumnExtentsAtIndex", {1}, {true, 1, 0, 1, 1, true}},
        {"GetRowColumnExtentsAtIndex", {INT_MAX}, {}},
        {"GetRowColumnExtentsAtIndex", {-1}, {}},
    };
    for (const auto& call : cases) {
        SCOPED_TRACE(std::string(call.member) + " of " +
                     QVariant(call.arguments).toStringList().join(",").toStdString());
        const QDBusMessage answer = answerTo(reader,
                                             callOn(relayed.baseService(), Bridge::kPath + "/7", "org.a11y.atspi.Table",
                                                    call.member, call.arguments));
        if (call.answer.isEmpty()) {
            EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
        } else {
            ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
            EXPECT_EQ(answer.arguments(), call.answer);
        }
    }
    EXPECT_EQ(bridge.asked, std::vector<QString>{}) << "what reached the toolkit";
    const std::lock_guard lock(mutex);
    EXPECT_EQ(asked.size(), std::size(cases));
}

// Qt 6.4's bridge takes a table's cell (a list's row) for a table and reads the table it has not: every other call of
// the Table interface, or of its properties, passes to the toolkit only where the table reader says the object is a
// table, and is an error elsewhere.
TEST(BusRelay, ATableCallReachesTheToolkitOnlyForATable)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const Disconnect relayedConnection{"relayed"}, readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    std::atomic<int> asked = 0;
    const TableReader tables = [&](const TableQuestion& question, TableAnswer answer) {
        ++asked;
        EXPECT_EQ(question.asked, TableQuestion::Asked::table);
        answer(question.path.ends_with("/7") ? std::optional(TableReply{}) : std::nullopt);
    };
    BusRelay relay(localSocketAddresses(bus.address()), 1000ms, {}, tables);
    const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
    ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
    Bridge bridge(relayed);
    const QString table = Bridge::kPath + "/7", cell = Bridge::kPath + "/8";
    const QString properties = "org.freedesktop.DBus.Properties";
    const struct {
        QString path, interface, member;
        QVariantList arguments;
    } calls[] = {
        {table, "org.a11y.atspi.Table", "GetNRows", {}},
        {cell, "org.a11y.atspi.Table", "GetNRows", {}},
        {cell, "org.a11y.atspi.Table", "GetAccessibleAt", {0, 0}},
        {table, properties, "Get", {QString("org.a11y.atspi.Table"), QString("Caption")}},
        {cell, properties, "Get", {QString("org.a11y.atspi.Table"), QString("Caption")}},
    };
    std::vector<QString> reached;
    for (const auto& call : calls) {
        SCOPED_TRACE(call.member.toStdString() + " of " + call.path.toStdString());
        const QDBusMessage answer = answerTo(reader, callOn(relayed.baseService(), call.path, call.interface,
                                                            call.member, call.arguments));
        if (call.path == table)
            reached.push_back(call.member);
        else
            EXPECT_EQ(answer.errorName().toStdString(), DBUS_ERROR_FAILED);
    }
    EXPECT_EQ(bridge.asked, reached) << "what reached the toolkit";
    EXPECT_EQ(asked, int(std::size(calls)));
}

// Qt 6.4's bridge makes a table's list of children in one go on the main thread (seconds, for 100,000 rows): given a
// table reader, a GetChildren of an object the toolkit said is a table (by what it offers, or by its role) goes to it,
// and the paths it gives later, from another thread, reach the caller in order as references to the toolkit's
// objects (none for a table with no rows); where it gives none (no table there), or drops the question, the call
// passes on to the toolkit, which answers it. Any other object's children are the toolkit's to tell at once.
TEST(BusRelay, ATablesChildrenAreTheTableReadersToTell)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const Disconnect relayedConnection{"relayed"}, readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    const std::string rowsPath = Bridge::kPath.toStdString() + "/7", emptyPath = Bridge::kPath.toStdString() + "/6";
    std::string rows;
    for (int row = 0; row < 3000; ++row)
        (rows += Bridge::kPath.toStdString() + "/" + std::to_string(2'147'483'648LL + row)) += '\0';
    std::mutex mutex;
    std::vector<TableQuestion> asked;
    std::vector<std::thread> givers; // joined before they go
    const TableReader tables = [&](const TableQuestion& question, TableAnswer answer) {
        const std::lock_guard lock(mutex);
        asked.push_back(question);
        givers.emplace_back([&, question, answer = std::move(answer)] {
            if (question.path == rowsPath || question.path == emptyPath) {
                TableReply reply;
                reply.children = question.path == rowsPath ? rows : std::string();
                answer(reply);
            } else if (question.path.ends_with("/8"))
                answer(std::nullopt); // no table there
        }); // dropped elsewhere
    };
    BusRelay relay(localSocketAddresses(bus.address()), 1000ms, {}, tables);
    const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
    ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
    Bridge bridge(relayed);
    const QString toolkit = relayed.baseService();
    const auto ask = [&](const std::string& path, const char* member) {
        return answerTo(reader, callOn(toolkit, QString::fromStdString(path), "org.a11y.atspi.Accessible", member));
    };
    const auto children = [&](const std::string& path) { return ask(path, "GetChildren"); };
    const auto childrenAsked = [&bridge] {
        return std::count(bridge.asked.begin(), bridge.asked.end(), "GetChildren");
    };
    // What the reader asks first: what an object offers, or its role.
    for (const auto& [path, member] : {std::pair{rowsPath, "GetInterfaces"}, {emptyPath, "GetRoleName"},
                                       {Bridge::kPath.toStdString() + "/8", "GetRole"},
                                       {Bridge::kPath.toStdString() + "/9", "GetRole"},
                                       {Bridge::kPath.toStdString() + "/5", "GetRole"}})
        ASSERT_EQ(ask(path, member).type(), QDBusMessage::ReplyMessage) << path << " " << member;

    const QDBusMessage many = children(rowsPath);
    ASSERT_EQ(many.type(), QDBusMessage::ReplyMessage) << many.errorMessage().toStdString();
    EXPECT_EQ(many.signature(), "a(so)");
    const auto told = parlane::testing::accessibleChildrenIn(many);
    ASSERT_EQ(told.size(), 3000u);
    for (std::size_t row = 0; row < told.size(); row += 999) {
        EXPECT_EQ(told[row].first, toolkit);
        EXPECT_EQ(told[row].second, Bridge::kPath + "/" + QString::number(2'147'483'648LL + qint64(row)));
    }
    const QDBusMessage none = children(emptyPath);
    ASSERT_EQ(none.type(), QDBusMessage::ReplyMessage) << none.errorMessage().toStdString();
    EXPECT_EQ(none.signature(), "a(so)");
    EXPECT_TRUE(parlane::testing::accessibleChildrenIn(none).empty());
    EXPECT_EQ(childrenAsked(), 0) << "the tables' children never reach the toolkit";

    // No table there, the question dropped; a text, and an object the reader asked nothing else of.
    for (const char* elsewhere : {"/8", "/9", "/5", "/4"}) {
        SCOPED_TRACE(elsewhere);
        EXPECT_EQ(children(Bridge::kPath.toStdString() + elsewhere).type(), QDBusMessage::ErrorMessage)
            << "the toolkit's own answer";
    }
    EXPECT_EQ(childrenAsked(), 4) << "passed on to the toolkit";
    EXPECT_FALSE(relay.silenced());
    const std::lock_guard lock(mutex);
    for (std::thread& giver : givers)
        giver.join();
    EXPECT_EQ(asked.size(), 4u) << "only the tables' children reach the reader";
}


// Each of a table's questions is handed to the reader only where the relay is told to answer it, for a fault of the
// toolkit's bridge of its own: the selection (and the Selection GetInterfaces adds), the calls about a cell, and a
// table's children; the rest reach the toolkit, whichever the others are.
TEST(BusRelay, EachOfATablesQuestionsIsTheReadersOnlyWhereItIsAnsweredForTheToolkit)
{
    OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    const Disconnect readerConnection{"reader"};
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    using Asked = TableQuestion::Asked;
    const QString table = Bridge::kPath + "/7", kSelection = "org.a11y.atspi.Selection";
    const struct {
        TablesAnswered answered;
        std::vector<Asked> read;     // what reaches the reader
        std::vector<QString> passed; // and the toolkit, after GetInterfaces
    } cases[] = {
        {{true, false, false}, {Asked::count}, {"GetRowExtentAt", "GetChildren"}},
        {{false, true, false}, {Asked::rowExtent}, {"Get", "GetChildren"}},
        {{false, false, true}, {Asked::children}, {"Get", "GetRowExtentAt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selection " << c.answered.selection << ", cells " << c.answered.cells
                                          << ", children " << c.answered.children);
        std::mutex mutex;
        std::vector<Asked> asked;
        const TableReader tables = [&](const TableQuestion& question, TableAnswer answer) {
            {
                const std::lock_guard lock(mutex);
                asked.push_back(question.asked);
            }
            answer(TableReply{1, false, {}, 0, 0, 1, 1});
        };
        BusRelay relay(localSocketAddresses(bus.address()), 1000ms, {}, tables, c.answered);
        const Disconnect relayedConnection{"relayed"};
        const QDBusConnection relayed =
            QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
        ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
        Bridge bridge(relayed);
        const QString toolkit = relayed.baseService();
        const QDBusMessage offered =
            answerTo(reader, callOn(toolkit, table, "org.a11y.atspi.Accessible", "GetInterfaces"));
        EXPECT_EQ(offered.arguments().value(0).toStringList().contains(kSelection), c.answered.selection);
        answerTo(reader, callOn(toolkit, table, "org.freedesktop.DBus.Properties", "Get",
                                {kSelection, QString("NSelectedChildren")}));
        answerTo(reader, callOn(toolkit, table, "org.a11y.atspi.Table", "GetRowExtentAt", {0, 0}));
        answerTo(reader, callOn(toolkit, table, "org.a11y.atspi.Accessible", "GetChildren"));
        EXPECT_EQ(bridge.asked, (std::vector<QString>{"GetInterfaces", c.passed[0], c.passed[1]}))
            << "what reached the toolkit";
        const std::lock_guard lock(mutex);
        EXPECT_EQ(asked, c.read) << "what reached the reader";
    }
}
