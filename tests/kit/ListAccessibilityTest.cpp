#include "kit/FunctionRowSource.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/ListRowsAccessible.h"
#include "kit/StudioButton.h"
#include "platform/accessibility_bus/ToolkitAccessibility.h"
#include "support/WaitUntil.h"
#include "support/dbus/AccessibleChildren.h"
#include "support/dbus/HeldSocket.h"
#include "support/dbus/OwnBus.h"
#include "support/kit/ListSections.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parlane {
namespace {

using namespace parlane::testing;

class ListAccessibilityTest : public WidgetTest {
protected:
    // `rows` in a History column of `window`, shown, with the focus; its interface.
    ListRowsAccessible* showFocused(QWidget& window, ListRows* rows)
    {
        auto* layout = new QVBoxLayout(&window);
        auto* column = new ListColumn("History");
        column->addContent(rows);
        layout->addWidget(column);
        showAt(&window, {320, 500});
        activate(&window);
        rows->setFocus(Qt::TabFocusReason);
        settle();
        return dynamic_cast<ListRowsAccessible*>(QAccessible::queryAccessibleInterface(rows));
    }
};

// Takes by title, one chosen: a click or a key chooses, and the test adds, removes, renames and replaces them.
class Takes : public ListRowSource {
public:
    explicit Takes(QStringList titles) : titles_(std::move(titles)) {}

    int rowCount() const override { return static_cast<int>(titles_.size()); }
    ListRowData row(int i) const override { return {titles_[i], {}, "12 Mar · 0:42", false, i == chosen_}; }
    void activate(int i) override
    {
        const int before = std::exchange(chosen_, i);
        if (before >= 0)
            notifyChanged(before, 1);
        notifyChanged(i, 1);
    }

    void insert(int at, const QString& title)
    {
        titles_.insert(at, title);
        if (chosen_ >= at)
            ++chosen_;
        notifyInserted(at, 1);
    }
    void remove(int at)
    {
        titles_.removeAt(at);
        chosen_ = chosen_ == at ? -1 : chosen_ > at ? chosen_ - 1 : chosen_;
        notifyRemoved(at, 1);
    }
    void rename(int at, const QString& title)
    {
        titles_[at] = title;
        notifyChanged(at, 1);
    }
    void replace(QStringList titles, int chosen)
    {
        titles_ = std::move(titles);
        chosen_ = chosen;
        notifyReset();
    }

private:
    QStringList titles_;
    int chosen_ = 0;
};

// "Take 0", "Take 1", … : a long history.
QStringList numberedTakes(int count)
{
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles << QStringLiteral("Take %1").arg(i);
    return titles;
}

QAccessibleInterface* accessibleOf(ListRows* rows)
{
    return QAccessible::queryAccessibleInterface(rows);
}

// The rows' focus events in order, as "<list's object name>:<row>", a space between.
std::string focusedRows(const AccessibleEventLog& bus)
{
    QStringList out;
    for (const auto& event : bus.entries())
        if (event.type == QAccessible::Focus && qobject_cast<ListRows*>(event.object) && event.child >= 0)
            out << event.object->objectName() + ":" + QString::number(event.child);
    return out.join(u' ').toStdString();
}

TEST_F(ListAccessibilityTest, AListIsAListOfItsRowsNamedByWhatTheyShow)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* column = new ListColumn("Models");
    Sections list(column, 2, std::pair{0, 0}, {"Transcription", "Polish"});
    auto* plain = new ListColumn("History");
    Takes takes({"First take of the day", "Second take", "Third take"});
    auto* rows = new ListRows(&takes);
    plain->addContent(rows);
    layout->addWidget(column);
    layout->addWidget(plain);
    showAt(&window, {320, 600});

    // Each group of a column is a list named by its section; a column without sections names its list.
    EXPECT_EQ(accessibleOf(list.rows[0])->text(QAccessible::Name), "Transcription");
    EXPECT_EQ(accessibleOf(list.rows[1])->text(QAccessible::Name), "Polish");
    QAccessibleInterface* iface = accessibleOf(rows);
    EXPECT_EQ(iface->role(), QAccessible::List);
    EXPECT_EQ(iface->text(QAccessible::Name), "History");
    ASSERT_EQ(iface->childCount(), 3);
    ASSERT_TRUE(iface->tableInterface());
    EXPECT_EQ(iface->tableInterface()->rowCount(), 3);
    EXPECT_EQ(iface->tableInterface()->columnCount(), 1);
    EXPECT_EQ(iface->tableInterface()->selectedRows(), QList<int>{0});

    const QStringList names{"First take of the day, 12 Mar, 0:42", "Second take, 12 Mar, 0:42",
                            "Third take, 12 Mar, 0:42"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* item = iface->child(i);
        ASSERT_TRUE(item);
        EXPECT_EQ(item, iface->child(i)) << "made once";
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), names[i]);
        EXPECT_EQ(item->parent(), iface);
        EXPECT_EQ(iface->indexOfChild(item), i);
        const QAccessible::State state = item->state();
        EXPECT_TRUE(state.selectable);
        EXPECT_TRUE(state.focusable);
        EXPECT_EQ(bool(state.selected), i == 0);
        EXPECT_FALSE(state.focused) << "the list has no focus";
        EXPECT_FALSE(state.offscreen || state.invisible);
        EXPECT_EQ(item->rect(), QRect(rows->mapToGlobal(rows->rowRect(i).topLeft()), rows->rowRect(i).size()));
        EXPECT_EQ(iface->childAt(item->rect().center().x(), item->rect().center().y()), item);
        ASSERT_TRUE(item->tableCellInterface());
        EXPECT_EQ(item->tableCellInterface()->rowIndex(), i);
    }
    EXPECT_FALSE(iface->child(3));

    // The bus may choose a row, as a click does.
    EXPECT_TRUE(iface->tableInterface()->selectRow(2));
    EXPECT_EQ(rows->selectedRow(), 2);
    EXPECT_TRUE(iface->child(2)->state().selected);
    EXPECT_FALSE(iface->child(0)->state().selected);
}

TEST_F(ListAccessibilityTest, TheFocusedRowIsToldAsTheSelectionMovesByKeysOrClicks)
{
    AccessibleEventLog bus;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new StudioButton("Before");
    layout->addWidget(before);
    auto* column = new ListColumn("Models");
    Sections list(column, 2, std::pair{0, 0}, {"Transcription", "Polish"});
    list.rows[0]->setObjectName("a");
    list.rows[1]->setObjectName("b");
    layout->addWidget(column, 1);
    showAt(&window, {320, 420});
    activate(&window);
    before->setFocus(Qt::OtherFocusReason);
    settle();
    bus.clear();

    // Tab into the list: the list, then its selected row.
    ASSERT_EQ(tab(), list.rows[0]);
    EXPECT_EQ(focusedRows(bus), "a:0");
    const auto focusEvents = bus.of(QAccessible::Focus, list.rows[0]);
    ASSERT_EQ(focusEvents.size(), 2u);
    EXPECT_EQ(focusEvents[0].child, -1) << "the list's own focus comes first";
    EXPECT_EQ(focusEvents[1].name, "Model 0.0, META");
    EXPECT_TRUE(accessibleOf(list.rows[0])->child(0)->state().focused);

    // Down: the next row is selected and focused, the old one leaves the selection, each said once.
    bus.clear();
    QTest::keyClick(list.rows[0], Qt::Key_Down);
    settle();
    EXPECT_EQ(focusedRows(bus), "a:1");
    ASSERT_EQ(bus.of(QAccessible::SelectionAdd, list.rows[0]).size(), 1u);
    EXPECT_EQ(bus.of(QAccessible::SelectionAdd, list.rows[0])[0].child, 1);
    ASSERT_EQ(bus.of(QAccessible::SelectionRemove, list.rows[0]).size(), 1u);
    EXPECT_EQ(bus.of(QAccessible::SelectionRemove, list.rows[0])[0].child, 0);
    QAccessibleInterface* second = accessibleOf(list.rows[0])->child(1);
    EXPECT_TRUE(second->state().selected && second->state().focused);
    EXPECT_FALSE(accessibleOf(list.rows[0])->child(0)->state().focused);

    // On into the next section and back up: the focus follows into the other group's list.
    bus.clear();
    QTest::keyClick(list.rows[0], Qt::Key_Down);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), list.rows[1]);
    EXPECT_EQ(focusedRows(bus), "b:0");
    bus.clear();
    QTest::keyClick(list.rows[1], Qt::Key_Up);
    settle();
    EXPECT_EQ(focusedRows(bus), "a:1");

    // A click on a row.
    bus.clear();
    click(list.rows[1], list.rows[1]->rowRect(1).center());
    settle();
    EXPECT_EQ(focusedRows(bus), "b:1");

    // Without the focus, a selection the program moves is a selection, not a focus.
    before->setFocus(Qt::TabFocusReason);
    settle();
    bus.clear();
    list.sources[0]->activate(0);
    settle();
    EXPECT_EQ(focusedRows(bus), "");
    EXPECT_EQ(bus.of(QAccessible::SelectionAdd, list.rows[0]).size(), 1u);
    EXPECT_EQ(bus.of(QAccessible::SelectionRemove, list.rows[1]).size(), 1u);
}

TEST_F(ListAccessibilityTest, RowsThatComeGoOrChangeKeepTheBusInStep)
{
    AccessibleEventLog bus;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    Takes takes({"One", "Two", "Three"});
    auto* rows = new ListRows(&takes);
    rows->setObjectName("takes");
    layout->addWidget(rows);
    showAt(&window, {320, 400});
    activate(&window);
    rows->setFocus(Qt::TabFocusReason);
    settle();
    QAccessibleInterface* iface = accessibleOf(rows);
    QAccessibleInterface* first = iface->child(0);
    QAccessibleInterface* three = iface->child(2);
    EXPECT_EQ(three->text(QAccessible::Name), "Three, 12 Mar, 0:42");
    const QAccessible::Id firstId = QAccessible::uniqueId(first);
    bus.clear();

    // A row inserted above: the items below move down with their rows, and the focused row is no news.
    takes.insert(0, "Zero");
    EXPECT_EQ(iface->childCount(), 4);
    EXPECT_EQ(iface->child(3), three);
    EXPECT_EQ(iface->indexOfChild(three), 3);
    EXPECT_EQ(three->text(QAccessible::Name), "Three, 12 Mar, 0:42");
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), "Zero, 12 Mar, 0:42");
    ASSERT_EQ(bus.of(QAccessible::TableModelChanged, rows).size(), 1u);
    settle();
    EXPECT_EQ(focusedRows(bus), "");

    // The focused row removed: its item goes; the selection the screen makes next is told.
    bus.clear();
    takes.remove(1);
    EXPECT_EQ(iface->childCount(), 3);
    EXPECT_FALSE(QAccessible::accessibleInterface(firstId)) << "the removed row's item";
    EXPECT_EQ(iface->child(2), three);
    EXPECT_EQ(bus.of(QAccessible::TableModelChanged, rows).size(), 1u);
    takes.activate(0);
    settle();
    EXPECT_EQ(focusedRows(bus), "takes:0");

    // A new name of a row read before is said; of one never read, nothing.
    bus.clear();
    takes.rename(2, "Three, longer");
    takes.rename(1, "Two, longer");
    ASSERT_EQ(bus.of(QAccessible::NameChanged, rows).size(), 1u);
    EXPECT_EQ(bus.of(QAccessible::NameChanged, rows)[0].child, 2);
    EXPECT_EQ(bus.of(QAccessible::NameChanged, rows)[0].name, "Three, longer, 12 Mar, 0:42");

    // A reset drops every item. The same row selected again is no news; another one is.
    const auto* accessible = dynamic_cast<ListRowsAccessible*>(iface);
    ASSERT_TRUE(accessible);
    bus.clear();
    takes.replace({"Before", "Zero", "Two, longer"}, 1);
    EXPECT_EQ(accessible->madeItems(), 0);
    EXPECT_EQ(iface->childCount(), 3);
    EXPECT_EQ(bus.of(QAccessible::TableModelChanged, rows).size(), 1u);
    settle();
    EXPECT_EQ(focusedRows(bus), "");
    EXPECT_TRUE(bus.of(QAccessible::SelectionAdd, rows).empty());
    takes.replace({"Other"}, 0);
    settle();
    EXPECT_EQ(focusedRows(bus), "takes:0");
}

TEST_F(ListAccessibilityTest, AHundredThousandRowsMakeOnlyTheItemsAskedFor)
{
    AccessibleEventLog bus;
    int chosen = 0;
    FunctionRowSource source({[] { return 100'000; },
                              [&chosen](int i) {
                                  return ListRowData{QStringLiteral("Take %1").arg(i), {}, "0:42", false, i == chosen};
                              },
                              {},
                              {}});
    QWidget window;
    auto* rows = new ListRows(&source);
    rows->setObjectName("history");
    ListRowsAccessible* iface = showFocused(window, rows);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->childCount(), 100'000);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(iface->child(99'999)->text(QAccessible::Name), "Take 99999, 0:42");
    EXPECT_TRUE(iface->child(99'999)->state().offscreen);
    EXPECT_EQ(iface->madeItems(), 2) << "the focused row and the one asked for";

    bus.clear();
    for (int i = 0; i < 5; ++i) {
        chosen = i + 1;
        source.notifyChanged(i, 2);
    }
    settle();
    EXPECT_EQ(focusedRows(bus), "history:1 history:2 history:3 history:4 history:5");
    EXPECT_LE(iface->madeItems(), 7);
}

// A reader reads the rows a long list shows by the rows at its box's top and bottom (Orca's flat review, through the
// point's child): the box is where the rows show, not the rows' whole height inside their scroll area.
TEST_F(ListAccessibilityTest, AReaderFindsTheRowsInViewAtTheListsTopAndBottom)
{
    FunctionRowSource source({[] { return 100'000; },
                              [](int i) { return ListRowData{QStringLiteral("Take %1").arg(i), {}, "0:42", false, i == 0}; },
                              {},
                              {}});
    QWidget window;
    auto* rows = new ListRows(&source);
    ListRowsAccessible* iface = showFocused(window, rows);
    ASSERT_TRUE(iface);
    const QRect box = iface->rect();
    const QRect shown = rows->visibleRegion().boundingRect();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(box, QRect(rows->mapToGlobal(shown.topLeft()), shown.size()));
    EXPECT_LT(box.height(), window.height());

    QAccessibleInterface* first = iface->childAt(box.left() + 1, box.top() + 1);
    QAccessibleInterface* last = iface->childAt(box.left() + 1, box.bottom());
    ASSERT_TRUE(first && last);
    EXPECT_EQ(iface->indexOfChild(first), 0);
    const int lastRow = iface->indexOfChild(last);
    EXPECT_GT(lastRow, 0);
    EXPECT_TRUE(rows->rowRect(lastRow).intersects(shown));
    EXPECT_FALSE(rows->rowRect(lastRow + 1).intersects(shown)) << "the last row in view";
}

// A reader measures what shows by each object's box (Orca's flat review builds a set of every pixel row of each box it
// meets): nothing a long list sits in says a box taller than the window, at the list's top or bottom, and the scroll
// area's content says the part of it in the area's view.
TEST_F(ListAccessibilityTest, NothingALongListSitsInSaysABoxTallerThanTheWindow)
{
    FunctionRowSource source({[] { return 100'000; },
                              [](int i) { return ListRowData{QStringLiteral("Take %1").arg(i), {}, "0:42", false, i == 0}; },
                              {},
                              {}});
    QWidget window;
    auto* rows = new ListRows(&source);
    ASSERT_TRUE(showFocused(window, rows));
    auto* area = window.findChild<QScrollArea*>();
    ASSERT_TRUE(area && area->widget());
    ASSERT_GT(area->widget()->height(), 1'000'000);

    const auto tallest = [&] {
        std::pair<int, std::string> out{0, {}};
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
            if (iface->rect().height() > out.first) {
                const QObject* object = iface->object();
                out = {iface->rect().height(), object ? object->metaObject()->className() : "a row"};
            }
            if (dynamic_cast<ListRowsAccessible*>(iface))
                return; // its rows are read through the table
            for (int i = 0; i < iface->childCount(); ++i)
                if (QAccessibleInterface* child = iface->child(i))
                    walk(child);
        };
        walk(QAccessible::queryAccessibleInterface(&window));
        return out;
    };
    const QRect port(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
    for (const int at : {0, area->verticalScrollBar()->maximum()}) {
        area->verticalScrollBar()->setValue(at);
        settle();
        const auto [height, what] = tallest();
        EXPECT_LE(height, window.height()) << what << ", scrolled to " << at;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(area->widget())->rect(), port) << "scrolled to " << at;
    }
}

// A reader that walks every row (Orca's flat review walks what a list holds) makes an item of each: once it is quiet,
// only the items of the rows in view and of the selection stay, and a row asked for again is made again.
TEST_F(ListAccessibilityTest, ItemsAReaderWalkedThroughGoOnceItIsQuiet)
{
    const AccessibleEventLog bus;
    Takes takes(numberedTakes(20'000));
    QWidget window;
    auto* rows = new ListRows(&takes);
    ListRowsAccessible* iface = showFocused(window, rows);
    ASSERT_TRUE(iface);
    QAccessibleInterface* focused = iface->focusChild();
    ASSERT_TRUE(focused);
    for (int i = 0; i < iface->childCount(); ++i)
        ASSERT_FALSE(iface->child(i)->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(iface->madeItems(), 20'000);

    int inView = 0;
    for (int i = 0; i < rows->rowCount(); ++i)
        inView += rows->rowRect(i).intersects(rows->visibleRegion().boundingRect());
    ASSERT_GT(inView, 0);
    EXPECT_TRUE(waitUntil([&] { return iface->madeItems() <= inView; }, "the walked items to go"))
        << iface->madeItems() << " items kept, " << inView << " rows in view";
    EXPECT_EQ(iface->focusChild(), focused) << "the focused row's item stays";
    EXPECT_EQ(iface->child(19'999)->text(QAccessible::Name), "Take 19999, 12 Mar, 0:42");
    EXPECT_EQ(iface->indexOfChild(iface->child(19'999)), 19'999);
}

// A reader handed every row at once (a GetChildren of the list) asks about the items one by one, long after they were
// made: while it asks, each wait that ends keeps every item it was handed; once a whole wait passes without a
// question, only the items of the rows in view and of the selection stay.
TEST_F(ListAccessibilityTest, ItemsAReaderIsAskingAboutStayUntilItIsQuiet)
{
    Takes takes(numberedTakes(20'000));
    QWidget window;
    auto* rows = new ListRows(&takes);
    ListRowsAccessible* iface = showFocused(window, rows);
    ASSERT_TRUE(iface);
    std::vector<QAccessible::Id> handed;
    for (int i = 0; i < iface->childCount(); ++i)
        handed.push_back(QAccessible::uniqueId(iface->child(i)));

    // As the bridge asks: the item by its id, whether it is valid, then what it says.
    const auto answers = [](QAccessible::Id id, int row) {
        QAccessibleInterface* item = QAccessible::accessibleInterface(id);
        return item && item->isValid() && item->text(QAccessible::Name).startsWith(QStringLiteral("Take %1,").arg(row));
    };
    for (int wait = 0; wait < 3; ++wait) {
        SCOPED_TRACE("wait " + std::to_string(wait));
        for (int i = wait; i < int(handed.size()); i += 997)
            ASSERT_TRUE(answers(handed[i], i)) << "row " << i;
        EXPECT_FALSE(iface->releaseIfQuiet()) << "a reader asking keeps what it was handed";
        EXPECT_EQ(iface->madeItems(), 20'000);
    }
    for (int i = 0; i < int(handed.size()); ++i)
        ASSERT_TRUE(answers(handed[i], i)) << "row " << i;

    EXPECT_FALSE(iface->releaseIfQuiet()) << "asked since the last wait began";
    EXPECT_TRUE(iface->releaseIfQuiet()) << "quiet for a whole wait";
    EXPECT_LT(iface->madeItems(), 100);
    EXPECT_FALSE(QAccessible::accessibleInterface(handed.back())) << "an item out of view and unselected is gone";
    EXPECT_TRUE(answers(handed[std::size_t(rows->selectedRow())], rows->selectedRow())) << "the selected row's item";
}

// A screen reader's GetChildren of a table of many rows is told a slice at a time between turns of the loop (the relay
// answers it for the toolkit): the rows' items in order, each answering; a row that comes meanwhile starts it over, so
// that no item is told at another row's place.
TEST_F(ListAccessibilityTest, ATablesChildrenToldASliceAtATimeAreItsRowsInOrder)
{
    Takes takes(numberedTakes(50'000));
    QWidget window;
    auto* rows = new ListRows(&takes);
    ListRowsAccessible* iface = showFocused(window, rows);
    ASSERT_TRUE(iface);
    const std::string prefix = "/org/a11y/atspi/accessible/";
    std::optional<std::optional<platform::TableReply>> told;
    QObject context;
    platform::tellTableChildren(&context, prefix + std::to_string(QAccessible::uniqueId(iface)),
                                [&told](std::optional<platform::TableReply> reply) { told = std::move(reply); });
    ASSERT_FALSE(told) << "50,000 rows take more than a slice";
    takes.insert(0, "New take");
    ASSERT_TRUE(waitUntil([&] { return told.has_value(); }, "the children told"));
    ASSERT_TRUE(*told);
    std::vector<std::string> paths;
    for (std::size_t at = 0, end; (end = (*told)->children.find('\0', at)) != std::string::npos; at = end + 1)
        paths.push_back((*told)->children.substr(at, end - at));
    ASSERT_EQ(paths.size(), 50'001u);
    for (std::size_t row = 0; row < paths.size(); row += 4'999) {
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_TRUE(paths[row].starts_with(prefix));
        QAccessibleInterface* item =
            QAccessible::accessibleInterface(QAccessible::Id(std::stoul(paths[row].substr(prefix.size()))));
        ASSERT_TRUE(item);
        EXPECT_EQ(iface->indexOfChild(item), int(row));
        EXPECT_TRUE(item->text(QAccessible::Name)
                        .startsWith(row == 0 ? QStringLiteral("New take,") : QStringLiteral("Take %1,").arg(row - 1)))
            << item->text(QAccessible::Name).toStdString();
    }
}

// The toolkit's objects on a connection of the test's: each says it is a table, as the bridge says of a list's.
class TablesOnBus final : public QDBusVirtualObject {
public:
    explicit TablesOnBus(QDBusConnection connection) : connection_(std::move(connection))
    {
        EXPECT_TRUE(connection_.registerVirtualObject(kPath, this, QDBusConnection::SubPath));
    }
    ~TablesOnBus() override { connection_.unregisterObject(kPath); }
    TablesOnBus(const TablesOnBus&) = delete;
    TablesOnBus& operator=(const TablesOnBus&) = delete;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() != QStringLiteral("GetInterfaces"))
            return false;
        const QStringList offered{"org.a11y.atspi.Accessible", "org.a11y.atspi.Table"};
        connection_.send(message.createReply(QVariant(offered)));
        return true;
    }

    static inline const QString kPath = QStringLiteral("/org/a11y/atspi/accessible");

private:
    QDBusConnection connection_;
};

// A reader's GetChildren of a long table, answered by the program a slice at a time (through the relay): the items
// it lists stay while the answer is on its way, however long the bus takes to take it (held here), and for a while
// after it has reached the bus; then they go.
TEST_F(ListAccessibilityTest, ItemsListedToAReaderStayUntilTheAnswerHasReachedIt)
{
    using namespace std::chrono_literals;
    testing::OwnBus bus;
    ASSERT_TRUE(bus.started()) << bus.fault();
    testing::HeldSocket held(bus.address());
    Takes takes(numberedTakes(20'000));
    QWidget window;
    auto* rows = new ListRows(&takes);
    ListRowsAccessible* iface = showFocused(window, rows);
    ASSERT_TRUE(iface);

    QObject mainThread;
    std::atomic<bool> listed{false};
    const platform::TableReader tables = [&](const platform::TableQuestion& question, platform::TableAnswer answer) {
        QMetaObject::invokeMethod(
            &mainThread,
            [&, question, answer = std::move(answer)] {
                platform::tellTableChildren(&mainThread, question.path,
                                            [&listed, answer](std::optional<platform::TableReply> reply) {
                                                listed = true;
                                                answer(std::move(reply));
                                            });
            },
            Qt::QueuedConnection);
    };
    const struct Disconnect {
        ~Disconnect()
        {
            QDBusConnection::disconnectFromBus("relayed");
            QDBusConnection::disconnectFromBus("reader");
        }
    } disconnect;
    platform::BusRelay relay(platform::localSocketAddresses(held.address()), 1000ms, {}, tables);
    const QDBusConnection relayed = QDBusConnection::connectToBus(QString::fromStdString(relay.address()), "relayed");
    ASSERT_TRUE(relayed.isConnected()) << relayed.lastError().message().toStdString();
    const TablesOnBus toolkit(relayed);
    const QDBusConnection reader = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "reader");
    ASSERT_TRUE(reader.isConnected());
    const auto ask = [&](const char* member) {
        return reader.asyncCall(QDBusMessage::createMethodCall(
                                    relayed.baseService(),
                                    TablesOnBus::kPath + "/" + QString::number(QAccessible::uniqueId(iface)),
                                    "org.a11y.atspi.Accessible", member),
                                testing::waitLimitMs);
    };
    const QDBusPendingCall interfaces = ask("GetInterfaces");
    ASSERT_TRUE(waitUntil([&] { return interfaces.isFinished(); }, "what the table offers"));

    held.hold(true);
    const QDBusPendingCall children = ask("GetChildren");
    ASSERT_TRUE(waitUntil([&] { return listed.load(); }, "the rows listed"));
    for (int wait = 0; wait < 3; ++wait) {
        EXPECT_FALSE(iface->releaseIfQuiet()) << "the list is still on its way";
        EXPECT_EQ(iface->madeItems(), 20'000);
    }

    const auto freed = std::chrono::steady_clock::now();
    held.hold(false);
    ASSERT_TRUE(waitUntil([&] { return children.isFinished(); }, "the reader's answer"));
    const auto told = testing::accessibleChildrenIn(children.reply());
    ASSERT_EQ(told.size(), 20'000u) << children.reply().errorMessage().toStdString();
    EXPECT_TRUE(waitUntil([&] { return iface->madeItems() < 100; }, "the listed items to go"));
    EXPECT_GE(std::chrono::steady_clock::now() - freed, 1000ms) << "a whole wait after the list reached the bus";
}

TEST_F(ListAccessibilityTest, ARowIsReadInTheOrderItShows)
{
    struct Case {
        ListRowData row;
        QString read;
    };
    ListRowData pair{"holster", {}, "never applied"};
    pair.pairTarget = "roster";
    ListRowData badged{"Casual", {"DEFAULT"}, "3 uses · custom"};
    badged.mutedBadges = {"BUILT-IN"};
    const Case cases[] = {
        {{"Whisper Small", {"IN USE"}, "466 MB · ggml · not installed"},
         "Whisper Small, IN USE, 466 MB, ggml, not installed"},
        {badged, "Casual, DEFAULT, BUILT-IN, 3 uses, custom"},
        {pair, "holster → roster, never applied"},
        // A title cut short says so, as its one painted line does.
        {{"one two three four five six seven eight nine ten eleven twelve thirteen fourteen", {}, "12 Mar"},
         "one two three four five six seven eight nine ten eleven twelve…, 12 Mar"},
        {{"one two three four five six seven eight nine ten eleven twelve", {}, "12 Mar"},
         "one two three four five six seven eight nine ten eleven twelve, 12 Mar"},
        {{"  a\nline  break ", {}, ""}, "a line break"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListRowSource::accessibleTextOf(c.row), c.read);
}

} // namespace
} // namespace parlane
