// What History's table tells a screen reader of its rows while a long history is still being read, and as a search,
// a new take or a deletion changes them.
#include "kit/ListSearchField.h"
#include "platform/accessibility_bus/ToolkitAccessibility.h"
#include "platform/async/Worker.h"
#include "platform/async/WorkerPool.h"
#include "studio/screens/HistoryScreenFixture.h"
#include "support/ThreadGate.h"
#include "widgets/AccessibleTree.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace parlane {
namespace {

using namespace parlane::testing;

// Every thread of the process's worker pool waits at a gate while it lives: a job started meanwhile waits its turn.
class HeldWorkers {
public:
    HeldWorkers()
    {
        gate_->hold();
        const auto threads = static_cast<int>(platform::WorkerPool::Shape{}.maxThreads);
        for (int i = 0; i < threads; ++i)
            platform::startOnWorker([gate = gate_] { gate->pass(); });
        held_ = waitUntil([&] { return gate_->arrivals() == threads; }, "every worker thread to be held");
    }
    ~HeldWorkers() { gate_->letGo(); }
    const ::testing::AssertionResult& held() const { return held_; }

private:
    std::shared_ptr<ThreadGate> gate_ = std::make_shared<ThreadGate>();
    ::testing::AssertionResult held_ = ::testing::AssertionFailure();
};

// What the table says of its rows, as the bridge and the relay answer a screen reader: its rows and children, the
// rows the painted count names, and how many are selected.
std::string told(HistoryScreen& screen)
{
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(screen.rows());
    const std::string path = "/org/a11y/atspi/accessible/" + std::to_string(QAccessible::uniqueId(table));
    const auto selected = platform::readTable({path, platform::TableQuestion::Asked::count});
    return std::to_string(table->tableInterface()->rowCount()) + " rows, " + std::to_string(table->childCount()) +
        " children, " + screen.model().countText() + ", " + (selected ? std::to_string(selected->count) : "?") +
        " selected";
}

TEST_F(HistoryScreenTest, AReaderHearsEveryTakeFromTheFirstQuestionWhileTheRestAreRead)
{
    AccessibleEventLog bus; // accessibility on, as with a screen reader listening
    for (int i = 0; i < 1050; ++i)
        add("take " + std::to_string(i), "", kMarch5 + std::chrono::minutes(i), false);
    context().save();
    settle(); // the store tells of the takes before the screen is made
    auto held = std::make_unique<HeldWorkers>();
    ASSERT_TRUE(held->held());
    screen = std::make_unique<HistoryScreen>(context(), clipboard, registry, kit, PolishEngines{}, dir.path());
    showAt(screen.get(), {1000, 640});
    ASSERT_TRUE(screen->model().readingAll()) << "the read of every take is held";

    EXPECT_EQ(told(*screen), "1050 rows, 1050 children, 1,050 ITEMS, 1 selected");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(screen->rows());
    EXPECT_TRUE(table->child(0)->text(QAccessible::Name).startsWith("take 1049, "));
    // The oldest take is not known yet: its row says nothing until it is, and End chooses it once it is.
    QAccessibleInterface* oldest = table->child(1049);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->text(QAccessible::Name), "");
    QTest::keyClick(screen->rows(), Qt::Key_End);
    bus.clear();

    held.reset();
    ASSERT_TRUE(waitUntil([this] { return !screen->model().readingAll(); }, "the read of every take to end"));
    settle();
    EXPECT_TRUE(bus.of(QAccessible::TableModelChanged, screen->rows()).empty()) << "the same rows, now read";
    EXPECT_TRUE(oldest->text(QAccessible::Name).startsWith("take 0, "))
        << oldest->text(QAccessible::Name).toStdString();
    const auto renamed = bus.of(QAccessible::NameChanged, screen->rows());
    EXPECT_TRUE(std::any_of(renamed.begin(), renamed.end(), [](const auto& entry) { return entry.child == 1049; }))
        << "the row read before its take was known is told its name";
    EXPECT_EQ(screen->rows()->selectedRow(), 1049);
    EXPECT_EQ(told(*screen), "1050 rows, 1050 children, 1,050 ITEMS, 1 selected");

    // The count follows what the rows show, and each change of it is told.
    bus.clear();
    screen->searchField()->field()->setText("take 7");
    settle();
    settle(); // searched a turn later
    EXPECT_EQ(told(*screen), "111 rows, 111 children, 111 ITEMS, 1 selected") << "take 7, 70–79 and 700–799";
    screen->searchField()->field()->clear();
    settle();
    EXPECT_EQ(told(*screen), "1050 rows, 1050 children, 1,050 ITEMS, 1 selected");
    add("take 2000", "", kMarch5 + std::chrono::minutes(2000));
    settle();
    EXPECT_EQ(told(*screen), "1051 rows, 1051 children, 1,051 ITEMS, 1 selected");
    context().remove(screen->model().filteredSessions()[3]);
    context().save();
    settle();
    EXPECT_EQ(told(*screen), "1050 rows, 1050 children, 1,050 ITEMS, 1 selected");
    EXPECT_EQ(bus.of(QAccessible::TableModelChanged, screen->rows()).size(), 4u);
}

} // namespace
} // namespace parlane
