#include "kit/AccessibleEvents.h"
#include "kit/Announcer.h"
#include "kit/KitAccessible.h"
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

class AccessibleEventsTest : public WidgetTest {};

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

// What is said after a place (the screen just chosen) starts with the place until the focus moves.
TEST_F(AccessibleEventsTest, WhatIsSaidAfterAPlaceStartsWithItUntilTheFocusMoves)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(second);
    showAt(&window, {200, 100});
    activate(&window);
    first->setFocus();
    settle();
    AccessibleEventLog log;
    Announcer::sayPlace(first, QStringLiteral("Behaviors"));
    Announcer::say(first, QStringLiteral("Parlane can't hear you"));
    Announcer::say(first, QStringLiteral("Behaviors"));
    second->setFocus();
    settle();
    Announcer::say(first, QStringLiteral("Parlane can't hear you"));
    EXPECT_EQ(log.announced(), (QStringList{"Behaviors", "Behaviors\nParlane can't hear you", "Behaviors",
                                            "Parlane can't hear you"}));
}

} // namespace
} // namespace parlane
