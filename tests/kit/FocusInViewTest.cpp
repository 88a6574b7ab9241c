// Keeping the focus in sight: whatever moves it into a scrolled pane, or moves or resizes what holds it, brings the
// control and its ring into view; what the user scrolled to stays.
#include "FocusTestFixture.h"
#include "kit/Appearance.h"
#include "kit/BindRow.h"
#include "kit/FocusRing.h"
#include "kit/KitPainting.h"
#include "kit/KitScrollArea.h"
#include "kit/MetaText.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioButton.h"
#include "kit/StudioField.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioInputBackground.h"
#include "kit/StudioPalette.h"
#include "kit/StudioSwitch.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace parlane {
namespace {

using namespace parlane::testing;

// A window of 360 × 240 whose one scroll area holds `body`, active.
struct ScrolledBody {
    explicit ScrolledBody(QWidget* body) : body(body), area(new KitScrollArea(body))
    {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(area);
        showAt(&window, {360, 240});
        activate(&window);
    }

    bool inView(const QWidget* w) const
    {
        const QWidget* view = area->viewport();
        return QRect(view->mapTo(&window, QPoint()), view->size()).contains(ringBand(&window, w));
    }

    // Scrolls until the bottom of `w`'s ring stands at the view's foot.
    void atTheFoot(const QWidget* w)
    {
        area->verticalScrollBar()->setValue(w->mapTo(body, QPoint()).y() + w->height() + kFocusRingReach -
                                            area->viewport()->height());
        settle();
    }

    QWidget window;
    QWidget* body;
    KitScrollArea* area;
};

// A pane scrolls to show the control Tab reached (or any other scroll moves it): the ring goes with the control.
TEST_F(FocusTest, TheRingFollowsItsControlWhenThePaneScrolls)
{
    QWidget window;
    StudioAppearance::force(&window, Appearance::light);
    auto* column = new QVBoxLayout(&window);
    auto* top = new StudioButton("Top");
    column->addWidget(top, 0, Qt::AlignLeft);
    auto* body = new QWidget;
    auto* inside = new QVBoxLayout(body);
    inside->setSpacing(16);
    std::vector<StudioButton*> buttons;
    for (int i = 0; i < 8; ++i) {
        buttons.push_back(new StudioButton(QStringLiteral("Control %1").arg(i)));
        inside->addWidget(buttons.back(), 0, Qt::AlignLeft);
    }
    auto* area = new KitScrollArea(body);
    area->setFixedHeight(110);
    column->addWidget(area);
    column->addStretch();
    showAt(&window, {320, 260});
    activate(&window);
    top->setFocus(Qt::OtherFocusReason);

    QImage blank(window.grab().toImage().size(), QImage::Format_ARGB32);
    blank.fill(Qt::black);
    const QColor accent = StudioPalette::accent.resolve(Appearance::light);
    const auto ringRoundIt = [&](QWidget* control) {
        const QRect band = ringBand(&window, control);
        return newPixels(blank, window.grab().toImage(), band, accent) >= band.width() + band.height();
    };
    const QRect view(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
    for (StudioButton* button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_EQ(tab(), button);
        EXPECT_TRUE(view.contains(ringBand(&window, button).adjusted(0, 1, 0, -1)))
            << "the pane shows the control Tab reached";
        EXPECT_TRUE(ringRoundIt(button));
    }
    ASSERT_GT(area->verticalScrollBar()->value(), 0) << "Tab scrolled the pane";

    // Any scroll: the ring stays round the focused control.
    ASSERT_EQ(tab(true), buttons[6]);
    const QRect before = ringBand(&window, buttons[6]);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() - 8);
    settle();
    ASSERT_NE(ringBand(&window, buttons[6]), before);
    EXPECT_TRUE(ringRoundIt(buttons[6]));
    shot(&window, "ring-after-scroll");
}

// Whatever moves the focus into a scrolled pane brings the control into view, its ring with it: Tab and Shift+Tab
// from outside the pane (the rail, a toolbar), a chord, the program, the window coming back to the front with its
// focus moved behind it. A multi-line field the keys enter has its caret at the start, where a reader begins, and
// where the user left it when the keys come back to it.
TEST_F(FocusTest, WhateverMovesTheFocusIntoAScrolledPaneShowsTheControlAndItsRing)
{
    QWidget window;
    StudioAppearance::force(&window, Appearance::light);
    auto* row = new QHBoxLayout(&window);
    auto* rail = new StudioButton("History");
    row->addWidget(rail, 0, Qt::AlignTop);
    auto* body = new QWidget;
    auto* inside = new QVBoxLayout(body);
    auto* field = new QLineEdit("Quick replies.");
    auto* fieldBox = new StudioInputBackground(field);
    inside->addWidget(fieldBox);
    inside->addSpacing(400);
    auto* sample = new PlainTextArea(PlainTextArea::Mode::editable, StudioFont::system12, StudioPalette::ink3, 4);
    sample->setText("we could meet on thursday");
    inside->addWidget(sample);
    inside->addSpacing(400);
    auto* run = new StudioButton("Run preview");
    inside->addWidget(run, 0, Qt::AlignLeft);
    auto* area = new KitScrollArea(body);
    row->addWidget(area, 1);
    auto* save = new StudioButton("Save");
    row->addWidget(save, 0, Qt::AlignTop);
    showAt(&window, {420, 220});
    activate(&window);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // A question or panel of ours in front.
    QWidget other;

    QImage blank(window.grab().toImage().size(), QImage::Format_ARGB32);
    blank.fill(Qt::black);
    const QColor accent = StudioPalette::accent.resolve(Appearance::light);
    const QRect view(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
    const auto outlineOf = [](QWidget* control) {
        QWidget* outline = FocusRing::outline(control);
        return outline ? outline : control;
    };
    struct Move {
        const char* name;
        int scrolledTo; // where the pane stands before: 0 the top, 1 the bottom
        QWidget* from;  // where the focus stands before
        std::function<QWidget*()> move;
        QWidget* lands;
    };
    const Move moves[] = {
        {"Tab from the rail", 1, rail, [] { return tab(); }, field},
        {"Shift+Tab from the toolbar", 0, save, [] { return tab(true); }, run},
        {"a chord", 0, rail,
         [&] {
             run->setFocus(Qt::ShortcutFocusReason);
             settle();
             return QApplication::focusWidget();
         },
         run},
        {"the program", 1, rail,
         [&] {
             sample->setFocus(Qt::OtherFocusReason);
             settle();
             return QApplication::focusWidget();
         },
         sample},
        {"the window back with its focus moved behind it", 0, rail,
         [&] {
             showAt(&other, {200, 120});
             activate(&other);
             run->setFocus(Qt::OtherFocusReason);
             other.hide();
             activate(&window);
             return QApplication::focusWidget();
         },
         run},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        if (move.from)
            move.from->setFocus(Qt::TabFocusReason);
        bar->setValue(move.scrolledTo ? bar->maximum() : 0);
        settle();
        ASSERT_FALSE(view.contains(ringBand(&window, outlineOf(move.lands)))) << "in view before the move";
        ASSERT_EQ(move.move(), move.lands);
        const QRect band = ringBand(&window, outlineOf(move.lands));
        EXPECT_TRUE(view.contains(band)) << "the ring at " << band.y() << ".." << band.bottom() << ", the view "
                                         << view.y() << ".." << view.bottom();
        EXPECT_TRUE(FocusRing::shown(move.lands));
        EXPECT_GE(newPixels(blank, window.grab().toImage(), band, accent), band.width() + band.height());
    }
    shot(&window, "focus-brought-into-view");

    // Text set anew: the keys enter a multi-line field at its start, and a reader reads its first line there.
    sample->setText("we could meet on thursday\nor friday\nat noon");
    field->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(tab(), sample);
    EXPECT_EQ(sample->textCursor().position(), 0);
    QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(sample)->textInterface();
    ASSERT_NE(reader, nullptr);
    int start = 0;
    int end = 0;
    EXPECT_EQ(reader->textAtOffset(reader->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed(),
              "we could meet on thursday");
    QTest::keyClick(sample, Qt::Key_Down);
    QTest::keyClick(sample, Qt::Key_End);
    QTest::keyClicks(sample, "Q");
    EXPECT_EQ(sample->text(), "we could meet on thursday\nor fridayQ\nat noon");
    EXPECT_EQ(field->text(), "Quick replies.");
    // Away and back by the keys: where the user left it.
    const int left = sample->textCursor().position();
    ASSERT_EQ(tab(true), field);
    ASSERT_EQ(tab(), sample);
    EXPECT_EQ(sample->textCursor().position(), left);
}

// What moves no view: a click lands where the user looks (a scroll would move the text under the pointer), and a
// window coming back gives the focus back where it was, however the user scrolled meanwhile.
TEST_F(FocusTest, AClickOrTheWindowComingBackMovesNoView)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* body = new QWidget;
    auto* inside = new QVBoxLayout(body);
    auto* top = new StudioButton("Top");
    inside->addWidget(top, 0, Qt::AlignLeft);
    inside->addSpacing(300);
    auto* field = new QLineEdit("holster");
    inside->addWidget(new StudioInputBackground(field));
    inside->addSpacing(300);
    auto* area = new KitScrollArea(body);
    column->addWidget(area);
    showAt(&window, {300, 200});
    activate(&window);
    QScrollBar* bar = area->verticalScrollBar();

    // The field half in view below: a click on its visible half.
    const int fieldTop = field->parentWidget()->mapTo(body, QPoint(0, 0)).y();
    bar->setValue(fieldTop - area->viewport()->height() + field->parentWidget()->height() / 2);
    settle();
    const int clickedAt = bar->value();
    const QPoint seen = field->mapFrom(area->viewport(), QPoint(40, area->viewport()->height() - 3));
    click(field, seen);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(bar->value(), clickedAt) << "a click";

    // Keys brought it into view; the user scrolls away, goes to another window and comes back.
    top->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(tab(), field);
    bar->setValue(0);
    settle();
    QWidget other;
    showAt(&other, {200, 120});
    activate(&other);
    other.hide();
    activate(&window);
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(bar->value(), 0) << "the window coming back";
}

// A control in a scroll area inside another: both show it, the inner one first; a multi-line field taller than the
// view shows its caret.
TEST_F(FocusTest, EveryScrollAreaRoundTheFocusShowsIt)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new StudioButton("Before");
    column->addWidget(before, 0, Qt::AlignLeft);
    auto* outerBody = new QWidget;
    auto* outerColumn = new QVBoxLayout(outerBody);
    outerColumn->addSpacing(300);
    auto* innerBody = new QWidget;
    auto* innerColumn = new QVBoxLayout(innerBody);
    innerColumn->addSpacing(200);
    auto* deep = new StudioButton("Deep inside");
    innerColumn->addWidget(deep, 0, Qt::AlignLeft);
    auto* inner = new KitScrollArea(innerBody);
    inner->setFixedHeight(90);
    outerColumn->addWidget(inner);
    outerColumn->addSpacing(40);
    auto* notes = new PlainTextArea(PlainTextArea::Mode::editable, StudioFont::system12, StudioPalette::ink3, 4);
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("Line %1 of the notes").arg(i);
    notes->setText(lines.join('\n'));
    outerColumn->addWidget(notes);
    outerColumn->addSpacing(300);
    auto* outer = new KitScrollArea(outerBody);
    column->addWidget(outer);
    showAt(&window, {320, 240});
    activate(&window);
    before->setFocus(Qt::TabFocusReason);

    ASSERT_EQ(tab(), deep);
    const QRect ring = ringBand(&window, deep);
    const QRect innerView(inner->viewport()->mapTo(&window, QPoint(0, 0)), inner->viewport()->size());
    const QRect outerView(outer->viewport()->mapTo(&window, QPoint(0, 0)), outer->viewport()->size());
    EXPECT_TRUE(innerView.contains(ring));
    EXPECT_TRUE(outerView.contains(ring));

    ASSERT_EQ(tab(), notes);
    ASSERT_GT(notes->height(), outer->viewport()->height());
    const QRect caret(notes->mapTo(&window, notes->cursorRect().topLeft()), notes->cursorRect().size());
    EXPECT_TRUE(outerView.contains(caret))
        << "the caret at " << caret.y() << ", the view " << outerView.y() << ".." << outerView.bottom();
    shot(&window, "focus-in-nested-areas");
}

// The focused control grows, or the view round it shrinks: it stays in sight with what it says (a key-bind row and
// the refusal under it); one the user scrolled away from is left where the user put the view.
TEST_F(FocusTest, TheFocusStaysInSightWithWhatItSaysWhenItOrTheViewChangesSize)
{
    auto* body = new QWidget;
    auto* inside = new QVBoxLayout(body);
    inside->addSpacing(300);
    auto* bind = new BindRow({"Pause", {}, "Ctrl+Alt+P", false, std::nullopt}, [] {}, [] {});
    inside->addWidget(bind);
    inside->addSpacing(60);
    auto* run = new StudioButton("Run preview");
    inside->addWidget(run, 0, Qt::AlignLeft);
    inside->addSpacing(300);
    ScrolledBody scrolled(body);
    QWidget& window = scrolled.window;
    QScrollBar* bar = scrolled.area->verticalScrollBar();
    QWidget* view = scrolled.area->viewport();
    const auto inView = [&](QWidget* w) { return scrolled.inView(w); };
    const auto atTheFoot = [&](QWidget* w) { scrolled.atTheFoot(w); };

    bind->button()->setFocus(Qt::TabFocusReason);
    atTheFoot(bind);
    ASSERT_TRUE(inView(bind->button()));
    bind->setRefusal(QString::fromUtf8("Ctrl+Alt+P already belongs to Pause."));
    settle();
    EXPECT_TRUE(inView(bind->refusalLine())) << "the reason shows beside the chord the row kept";
    EXPECT_TRUE(inView(bind->button()));
    shot(&window, "refusal-in-view");

    run->setFocus(Qt::TabFocusReason);
    atTheFoot(run);
    ASSERT_TRUE(inView(run));
    window.resize(360, 170);
    settle();
    ASSERT_EQ(view->height(), 170);
    EXPECT_TRUE(inView(run)) << "the view shrank under the ring";

    bar->setValue(0);
    settle();
    window.resize(360, 150);
    settle();
    EXPECT_EQ(bar->value(), 0) << "scrolled away by the user";
}

// Most controls sit in a group, itself in a row: a notice or a line of error that grows above moves the group, not
// the control in it, and the focus stays in sight all the same; one scrolled away from stays where it is.
TEST_F(FocusTest, TheFocusStaysInSightWhenWhatHoldsItMoves)
{
    auto* body = new QWidget;
    auto* inside = new QVBoxLayout(body);
    auto* notice = new QWidget;
    notice->setFixedHeight(90);
    notice->hide();
    inside->addWidget(notice);
    inside->addSpacing(300);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    auto* group = new QWidget;
    auto* groupLayout = new QVBoxLayout(group);
    auto* error = new QWidget;
    error->setFixedHeight(70);
    error->hide();
    groupLayout->addWidget(error);
    auto* run = new StudioButton("Run preview");
    groupLayout->addWidget(run, 0, Qt::AlignLeft);
    rowLayout->addWidget(group);
    inside->addWidget(row);
    inside->addSpacing(300);
    ScrolledBody scrolled(body);
    QScrollBar* bar = scrolled.area->verticalScrollBar();
    const auto inView = [&] { return scrolled.inView(run); };
    const auto atTheFoot = [&] {
        scrolled.atTheFoot(run);
        ASSERT_TRUE(inView());
    };

    run->setFocus(Qt::TabFocusReason);
    atTheFoot();
    notice->show();
    settle();
    ASSERT_GT(row->y(), 390) << "the notice pushed the row down";
    EXPECT_TRUE(inView()) << "the notice above pushed the row holding the focus out of the view";
    shot(&scrolled.window, "group-moved-in-view");

    // The group grows at its top: its control moves in it, the row stays.
    atTheFoot();
    const int rowAt = row->y();
    error->show();
    settle();
    ASSERT_EQ(row->y(), rowAt);
    EXPECT_TRUE(inView()) << "the line above the control inside its group";

    notice->hide();
    error->hide();
    settle();
    bar->setValue(0);
    settle();
    ASSERT_FALSE(inView());
    notice->show();
    settle();
    EXPECT_EQ(bar->value(), 0) << "scrolled away by the user";
}

// A control comes into view with its label where the view has room for both: Shift+Tab from below brings a
// field's caption with its box, Tab from above the whole of a switch's row, the lines of detail under its title
// too. Where the caption stands too far above its control for both, the control comes alone. A control scrolled
// away from stays where it is when the view changes size, though its caption is in view.
TEST_F(FocusTest, AControlComesIntoViewWithItsLabel)
{
    auto* body = new QWidget;
    auto* inside = new QVBoxLayout(body);
    inside->addSpacing(300);
    auto* field = new QLineEdit("Quick replies.");
    auto* described = new StudioField("DESCRIPTION", new StudioInputBackground(field));
    inside->addWidget(described);
    inside->addSpacing(300);
    auto* toggle = new StudioSwitch;
    auto* row = new StudioGroupRow("Paste into the focused app",
                                   QString("When a take ends its text goes where you were typing, and stays on the "
                                           "clipboard as well, so you can paste it again anywhere else."),
                                   toggle);
    inside->addWidget(row);
    inside->addSpacing(300);
    auto* tall = new QWidget;
    auto* tallColumn = new QVBoxLayout(tall);
    tallColumn->addSpacing(320);
    auto* far = new StudioButton("Far below its caption");
    tallColumn->addWidget(far, 0, Qt::AlignLeft);
    auto* farField = new StudioField("PREVIEW", tall);
    inside->addWidget(farField);
    inside->addSpacing(300);
    ScrolledBody scrolled(body);
    QScrollBar* bar = scrolled.area->verticalScrollBar();
    const QWidget* view = scrolled.area->viewport();
    const auto seen = [&](const QWidget* w) {
        return QRect(view->mapTo(&scrolled.window, QPoint()), view->size())
            .contains(QRect(w->mapTo(&scrolled.window, QPoint()), w->size()));
    };
    const auto outline = [](QWidget* control) {
        QWidget* around = FocusRing::outline(control);
        return around ? around : control;
    };

    struct Move {
        const char* name;
        QWidget* from;
        int scrolledTo; // 0 the top, 1 the bottom
        bool back;
        QWidget* lands;
        QWidget* label; // what comes with it; null where nothing may
        const char* shotName;
    };
    const Move moves[] = {
        {"Shift+Tab to a field", toggle, 1, true, field, described->label(), "field-in-view-with-its-caption"},
        {"Tab to a switch", field, 0, false, toggle, row, "row-in-view-with-its-detail"},
        {"Tab to a control far below its caption", toggle, 0, false, far, nullptr, "control-in-view-without-its-caption"},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        move.from->setFocus(Qt::TabFocusReason);
        settle();
        bar->setValue(move.scrolledTo ? bar->maximum() : 0);
        settle();
        ASSERT_FALSE(scrolled.inView(outline(move.lands))) << "in view before the move";
        ASSERT_EQ(tab(move.back), move.lands);
        EXPECT_TRUE(scrolled.inView(outline(move.lands)));
        if (move.label) {
            EXPECT_TRUE(seen(move.label)) << "the label stands at "
                                          << move.label->mapTo(view, QPoint()).y() << ".."
                                          << move.label->mapTo(view, QPoint()).y() + move.label->height()
                                          << ", the view 0.." << view->height();
        } else {
            EXPECT_FALSE(seen(farField->label()));
        }
        shot(&scrolled.window, move.shotName);
    }

    // The caption at the view's foot, its box below it: the user scrolled away from the field.
    const QWidget* box = outline(field);
    bar->setValue(box->mapTo(body, QPoint()).y() - kFocusRingReach - view->height());
    settle();
    ASSERT_TRUE(seen(described->label()));
    ASSERT_FALSE(scrolled.inView(box));
    const int scrolledTo = bar->value();
    scrolled.window.resize(360, 200);
    settle();
    EXPECT_EQ(bar->value(), scrolledTo) << "scrolled away by the user";
}

} // namespace
} // namespace parlane
