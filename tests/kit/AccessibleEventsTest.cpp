#include "kit/AccessibleEvents.h"
#include "kit/Announcer.h"
#include "kit/KitAccessible.h"
#include "kit/TableChangesOnBus.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

class AccessibleEventsTest : public WidgetTest {
protected:
    // Two fields in a shown, active window, the first focused.
    void showTwoFields()
    {
        auto* layout = new QVBoxLayout(&fields);
        layout->addWidget(first);
        layout->addWidget(second);
        showAt(&fields, {200, 100});
        activate(&fields);
        first->setFocus();
        settle();
    }

    QWidget fields;
    QLineEdit* first = new QLineEdit(&fields);
    QLineEdit* second = new QLineEdit(&fields);
};

// A change to what does not show is not told; its showing is, and so is every change once it shows. A name or
// description set again to what it is tells nothing.
TEST_F(AccessibleEventsTest, OnlyChangesToWhatShowsAreToldAndOnlyOnce)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* shown = new QPushButton(QStringLiteral("Shown"));
    layout->addWidget(shown);
    showAt(&window, {200, 100});
    auto* later = new QPushButton(QStringLiteral("Later"), &window); // made after the window showed: hidden
    AccessibleEventLog log;

    struct Case {
        const char* what;
        std::function<void()> change;
        QWidget* about;
        QAccessible::Event told; // QAccessible::InvalidEvent: nothing is
    };
    const Case cases[] = {
        {"a hidden widget named", [&] { KitAccessible::setName(later, QStringLiteral("One")); }, later,
         QAccessible::InvalidEvent},
        {"a hidden widget disabled", [&] { later->setEnabled(false); }, later, QAccessible::InvalidEvent},
        {"a hidden widget shown", [&] { later->show(); }, later, QAccessible::ObjectShow},
        {"a shown widget named", [&] { KitAccessible::setName(later, QStringLiteral("Two")); }, later,
         QAccessible::NameChanged},
        {"named the same again", [&] { KitAccessible::setName(later, QStringLiteral("Two")); }, later,
         QAccessible::InvalidEvent},
        {"described", [&] { KitAccessible::setDescription(shown, QStringLiteral("Does it")); }, shown,
         QAccessible::DescriptionChanged},
        {"described the same again", [&] { KitAccessible::setDescription(shown, QStringLiteral("Does it")); }, shown,
         QAccessible::InvalidEvent},
        {"a shown widget hidden", [&] { later->hide(); }, later, QAccessible::ObjectHide},
        {"renamed while hidden", [&] { KitAccessible::setName(later, QStringLiteral("Three")); }, later,
         QAccessible::InvalidEvent},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        log.clear();
        each.change();
        std::vector<QAccessible::Event> told;
        for (const AccessibleEventLog::Entry& entry : log.entries())
            if (entry.object == each.about)
                told.push_back(entry.type);
        if (each.told == QAccessible::InvalidEvent)
            EXPECT_TRUE(told.empty()) << qAccessibleEventString(told.front());
        else
            EXPECT_EQ(told, std::vector<QAccessible::Event>{each.told});
    }
    // What the program keeps back is what the log, which hears the bus, leaves out.
    QAccessibleEvent hidden(later, QAccessible::NameChanged);
    EXPECT_FALSE(AccessibleEvents::reachesReaders(&hidden));
    QAccessibleEvent onScreen(shown, QAccessible::NameChanged);
    EXPECT_TRUE(AccessibleEvents::reachesReaders(&onScreen));
}

// A field reached by Tab (its text selected) or by a click says it has the focus before its caret or selection moves,
// and its caret is told from then on.
TEST_F(AccessibleEventsTest, AFieldTakingTheFocusSaysSoBeforeItsCaret)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(QStringLiteral("Meeting notes"));
    auto* second = new QLineEdit(QStringLiteral("holster"));
    layout->addWidget(first);
    layout->addWidget(second);
    AccessibleEventLog log;
    showAt(&window, {200, 100});
    activate(&window);
    first->setFocus();
    settle();
    const auto toldOf = [](const AccessibleEventLog& log, const QLineEdit* field) {
        std::vector<QAccessible::Event> told;
        for (const AccessibleEventLog::Entry& entry : log.entries())
            if (entry.object == field && (entry.type == QAccessible::Focus || entry.type == QAccessible::TextCaretMoved ||
                                          entry.type == QAccessible::TextSelectionChanged))
                told.push_back(entry.type);
        return told;
    };
    for (const Qt::FocusReason reason : {Qt::TabFocusReason, Qt::MouseFocusReason}) {
        SCOPED_TRACE(int(reason));
        first->setFocus();
        settle();
        second->setCursorPosition(0);
        log.clear();
        second->setFocus(reason);
        settle();
        const std::vector<QAccessible::Event> told = toldOf(log, second);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front(), QAccessible::Focus);
        log.clear();
        second->setCursorPosition(2);
        EXPECT_EQ(toldOf(log, second).back(), QAccessible::TextCaretMoved);
    }
}

// A field reached by Tab has its text selected, and Qt drops the selection as Tab takes the focus on: the field left
// tells nothing of it, so a reader goes straight to the next control's name.
TEST_F(AccessibleEventsTest, AFieldTheFocusLeavesTellsNothingOfItsSelectionGoing)
{
    AccessibleEventLog log;
    first->setText(QStringLiteral("holster"));
    second->setText(QStringLiteral("roster"));
    showTwoFields();
    second->setFocus(Qt::TabFocusReason);
    first->setFocus(Qt::BacktabFocusReason);
    settle();
    ASSERT_EQ(first->selectedText(), "holster");
    log.clear();
    second->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_FALSE(first->hasSelectedText());
    EXPECT_TRUE(log.of(QAccessible::TextSelectionChanged, first).empty());
    EXPECT_TRUE(log.of(QAccessible::TextCaretMoved, first).empty());
    log.clear();
    second->setSelection(0, 2);
    EXPECT_FALSE(log.of(QAccessible::TextSelectionChanged, second).empty()) << "the field with the focus tells it";
}

// What is said after a place (the screen just chosen) starts with the place until the focus moves.
TEST_F(AccessibleEventsTest, WhatIsSaidAfterAPlaceStartsWithItUntilTheFocusMoves)
{
    showTwoFields();
    AccessibleEventLog log;
    Announcer::sayPlace(first, QStringLiteral("Behaviors"));
    settle();
    Announcer::say(first, QStringLiteral("Parlane can't hear you"));
    settle();
    Announcer::say(first, QStringLiteral("Behaviors"));
    settle();
    second->setFocus();
    settle();
    Announcer::say(first, QStringLiteral("Parlane can't hear you"));
    settle();
    EXPECT_EQ(log.announced(), (QStringList{"Behaviors", "Behaviors\nParlane can't hear you", "Behaviors",
                                            "Parlane can't hear you"}));
}

// A reader reads the notification's name when it comes to its showing, by then the last one given: what is said in
// one turn of the event loop is told once at its end, all of it in order, after the focus the turn moved.
TEST_F(AccessibleEventsTest, WhatIsSaidInOneTurnIsToldOnceAfterTheFocus)
{
    showTwoFields();
    AccessibleEventLog log;
    Announcer::say(first, QStringLiteral("Ollama"));
    Announcer::say(first, QStringLiteral("Runs on this computer."));
    Announcer::say(first, QStringLiteral("Ollama"));
    second->setFocus();
    settle();
    EXPECT_EQ(log.announced(), QStringList{"Ollama\nRuns on this computer."});
    std::vector<QObject*> order;
    for (const AccessibleEventLog::Entry& entry : log.entries())
        if (entry.type == QAccessible::Focus || (entry.type == QAccessible::ObjectShow && entry.object &&
                                                 entry.object == Announcer::voiceOf(first)))
            order.push_back(entry.object);
    EXPECT_EQ(order, (std::vector<QObject*>{second, Announcer::voiceOf(first)}));
}

// What the bus hears of a table's rows coming and going, which Qt 6.4's bridge drops: AT-SPI's row and children events,
// each child by its index as it was or is, and the model changed where every row may have.
TEST(TableChangesOnBus, RowsThatComeAndGoAreToldAsAtSpiTellsThem)
{
    using Change = QAccessibleTableModelChangeEvent;
    using TableChangesOnBus::Signal;
    QObject table;
    const int many = TableChangesOnBus::kChildrenTold + 1;
    const struct {
        Change::ModelChangeType type;
        int first, last, columns;
        std::vector<Signal> told;
    } cases[] = {
        {Change::ModelReset, -1, -1, 1, {{"ModelChanged", "", 0, 0}}},
        {Change::RowsInserted, 5, 6, 1,
         {{"RowInserted", "", 5, 2}, {"ChildrenChanged", "add", 5, 0, 5}, {"ChildrenChanged", "add", 6, 0, 6}}},
        {Change::RowsRemoved, 5, 6, 2,
         {{"RowDeleted", "", 5, 2},
          {"ChildrenChanged", "remove", 13, 0},
          {"ChildrenChanged", "remove", 12, 0},
          {"ChildrenChanged", "remove", 11, 0},
          {"ChildrenChanged", "remove", 10, 0}}},
        {Change::RowsInserted, 0, many - 1, 1, {{"RowInserted", "", 0, many}}},
        {Change::RowsRemoved, -1, -1, 1, {{"ModelChanged", "", 0, 0}}},
        {Change::DataChanged, 2, 2, 1, {}},
    };
    for (const auto& [type, first, last, columns, told] : cases) {
        SCOPED_TRACE(::testing::Message() << type << " rows " << first << "–" << last);
        Change event(&table, type);
        event.setFirstRow(first);
        event.setLastRow(last);
        const auto said = TableChangesOnBus::signalsFor(event, columns);
        ASSERT_EQ(said.size(), told.size());
        for (std::size_t i = 0; i < said.size(); ++i)
            EXPECT_TRUE(said[i] == told[i]) << i << ": " << said[i].member.toStdString() << " "
                                            << said[i].kind.toStdString() << " " << said[i].detail1 << " "
                                            << said[i].detail2 << " " << said[i].child;
    }
}

} // namespace
} // namespace parlane
