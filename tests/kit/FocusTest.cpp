#include "kit/AddButton.h"
#include "kit/Appearance.h"
#include "kit/BindRow.h"
#include "kit/DetailPane.h"
#include "kit/FocusRing.h"
#include "kit/FunctionRowSource.h"
#include "kit/KitScrollArea.h"
#include "kit/ListColumn.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/KitPainting.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/PlainTextArea.h"
#include "kit/SegmentedPicker.h"
#include "kit/StudioButton.h"
#include "kit/StudioField.h"
#include "kit/StudioGroupRow.h"
#include "kit/StudioInputBackground.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioPalette.h"
#include "kit/StudioSwitch.h"
#include "support/kit/ListSections.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace parlane {
namespace {

using namespace parlane::testing;

class FocusTest : public WidgetTest {};

// A stop of the Tab chain: the control that takes the focus and where its ring shows.
struct Stop {
    QString name;
    QWidget* taker;
    QRect ring; // in the window
    bool filled = false; // its face is the accent
};

// The contrast ratio of two colours, as the accessibility guidelines reckon it (1 to 21).
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Pixels the ring added in `band` round `face` that stand apart, 3 to 1 at least, from both `fill` and `ground`.
int ringPixelsApartFrom(const QImage& before, const QImage& after, const QRect& band, const QRect& face,
                        const QColor& fill, const QColor& ground)
{
    int count = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const QColor pixel = after.pixelColor(x, y);
            if (!face.contains(x, y) && pixel != before.pixelColor(x, y) && contrast(pixel, fill) >= 3 &&
                contrast(pixel, ground) >= 3)
                ++count;
        }
    return count;
}

TEST_F(FocusTest, EveryControlShowsTheRingWhenTabReachesItAndOnlyThen)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        QWidget window;
        StudioAppearance::force(&window, appearance);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(12);
        const auto add = [&](QWidget* w) {
            column->addWidget(w, 0, Qt::AlignLeft);
            return w;
        };
        auto* first = new StudioButton("First");
        add(first);
        auto* prominent = new StudioButton("Save");
        prominent->setProminent(true);
        add(prominent);
        auto* plain = new StudioButton("Skip for now");
        plain->setPlain(true);
        add(plain);
        auto* on = new StudioSwitch;
        on->setChecked(true);
        add(on);
        auto* picker = new SegmentedPicker({"Light", "Dark"});
        picker->setCurrent(0);
        add(picker);
        auto* menu = new StudioMenuButton("More");
        add(menu);
        add(new AddButton("New Style", {}));
        auto* line = new QLineEdit("holster");
        auto* field = new StudioInputBackground(line);
        field->setMinimumWidth(200);
        add(field);
        auto* search = new ListSearchField("Search transcripts…", "Search transcripts");
        column->addWidget(search);
        FunctionRowSource source({[] { return 2; },
                                  [](int i) {
                                      return ListRowData{i == 0 ? "Chosen take" : "Other take", {}, "META", false,
                                                         i == 0};
                                  },
                                  {},
                                  {}});
        auto* rows = new ListRows(&source);
        rows->setKeyHandler([](QKeyEvent*) { return false; });
        column->addWidget(rows);
        auto* bindRow = new BindRow({"Start dictation", {}, "Ctrl+Alt+Space", false, std::nullopt}, [] {}, [] {});
        column->addWidget(bindRow);
        // A scroll area is no stop of its own: Tab goes straight to the control inside.
        auto* body = new QWidget;
        auto* inside = new StudioButton("Inside");
        (new QVBoxLayout(body))->addWidget(inside, 0, Qt::AlignLeft);
        auto* area = new KitScrollArea(body);
        area->setMinimumHeight(60);
        column->addWidget(area);
        showAt(&window, {380, 640});
        activate(&window);

        // The window gave its first control the focus; no key has moved it yet, so nothing is marked.
        ASSERT_EQ(QApplication::focusWidget(), first);
        EXPECT_FALSE(FocusRing::shown(first));
        const QImage unmarked = window.grab().toImage();
        const QColor accent = StudioPalette::accent.resolve(appearance);
        EXPECT_EQ(newPixels(unmarked, unmarked, window.rect(), accent), 0);

        const auto ringOf = [&](QWidget* outline) { return ringBand(&window, outline); };
        const QRect selectedRow(rows->mapTo(&window, rows->rowRect(0).topLeft()), rows->rowRect(0).size());
        const std::vector<Stop> stops{
            {"prominent button", prominent, ringOf(prominent), true},
            {"plain button", plain, ringOf(plain)},
            {"switch", on, ringOf(on), true},
            // Of a picker's segments only the chosen one is a stop; arrows move between them.
            {"chosen segment", picker->segment(0), ringOf(picker->segment(0))},
            {"menu button", menu, ringOf(menu)},
            {"add button", window.findChild<AddButton*>(), ringOf(window.findChild<AddButton*>())},
            {"field", line, ringOf(field)},
            {"search field", search->field(), ringOf(search->field()->parentWidget())},
            {"list", rows, selectedRow},
            {"key-bind row", bindRow->button(), ringOf(bindRow->button())},
            {"clear mark", bindRow->clearButton(), ringOf(bindRow->clearButton())},
            {"control in a scroll area", inside, ringOf(inside)},
            {"first button again", first, ringOf(first)},
        };
        const Stop* previous = nullptr;
        for (const Stop& stop : stops) {
            SCOPED_TRACE(stop.name.toStdString());
            ASSERT_EQ(tab(), stop.taker);
            EXPECT_TRUE(FocusRing::shown(stop.taker));
            const QImage marked = window.grab().toImage();
            // The ring goes all round: a good part of a line of accent pixels along each side; round a face of the
            // accent, of pixels that stand apart from that face and from the window alike.
            const int perimeter = stop.ring.width() + stop.ring.height();
            if (stop.filled) {
                const QRect face(stop.taker->mapTo(&window, QPoint(0, 0)), stop.taker->size());
                // The studio's panes stand on its surfaces; this bare window does not paint one.
                const QColor ground = StudioPalette::surface4.resolve(appearance);
                EXPECT_GE(ringPixelsApartFrom(unmarked, marked, stop.ring, face, accent, ground), perimeter);
            } else {
                EXPECT_GE(newPixels(unmarked, marked, stop.ring, accent), perimeter);
            }
            // Only one control is marked: the ring has left the one before.
            if (previous && !previous->ring.intersects(stop.ring)) {
                EXPECT_EQ(newPixels(unmarked, marked, previous->ring, accent), 0)
                    << "still round " << previous->name.toStdString();
            }
            previous = &stop;
        }
        EXPECT_EQ(tab(true), inside) << "Shift+Tab goes back";
        EXPECT_TRUE(FocusRing::shown(inside));
        EXPECT_FALSE(FocusRing::shown(first));

        picker->segment(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker->segment(0), Qt::Key_Right);
        EXPECT_EQ(QApplication::focusWidget(), picker->segment(1));
        EXPECT_EQ(picker->current(), 1);
        EXPECT_TRUE(FocusRing::shown(picker->segment(1)));
        EXPECT_GE(newPixels(unmarked, window.grab().toImage(), ringOf(picker->segment(1)), accent),
                  ringOf(picker->segment(1)).width());
        shot(&window, "tabbed");
    }
}

TEST_F(FocusTest, TabIntoALongListBringsItsSelectedRowAndItsRingIntoView)
{
    constexpr int kSelected = 12;
    FunctionRowSource source({[] { return 60; },
                              [](int i) {
                                  return ListRowData{QStringLiteral("Take %1").arg(i), {}, "META", false, i == kSelected};
                              },
                              {},
                              {}});
    // Keys reach the rows from the search field above them (inside the column's scroll area) and from a button
    // outside it.
    for (const bool fromOutside : {false, true}) {
        SCOPED_TRACE(fromOutside ? "from outside the column" : "from the search field");
        QWidget window;
        auto* row = new QVBoxLayout(&window);
        auto* outside = new StudioButton("Outside");
        row->addWidget(outside);
        auto* column = new ListColumn("History");
        auto* search = new ListSearchField("Search transcripts…", "Search transcripts");
        column->addContent(search);
        auto* rows = new ListRows(&source);
        rows->setKeyHandler([](QKeyEvent*) { return false; });
        column->addContent(rows);
        row->addWidget(column, 1);
        showAt(&window, {320, 420});
        activate(&window);
        if (fromOutside)
            outside->setFocus(Qt::OtherFocusReason);
        else
            search->field()->setFocus(Qt::OtherFocusReason);
        // Shift+Tab from the button wraps round to the rows.
        ASSERT_EQ(tab(fromOutside), rows);
        const QRect selected(rows->mapTo(column->scrollArea()->viewport(), rows->rowRect(kSelected).topLeft()),
                             rows->rowRect(kSelected).size());
        EXPECT_TRUE(column->scrollArea()->viewport()->rect().contains(selected))
            << "the selected row is at " << selected.y() << ", the view " << column->scrollArea()->viewport()->height()
            << " high";
        EXPECT_TRUE(FocusRing::shown(rows));
    }
}

// A list of two sections (as Models and Acknowledgements have) with no key handler of its own: Tab stops once, at
// the section holding the selection; the arrows move the selection through both sections and the focus follows.
TEST_F(FocusTest, AListOfSectionsIsOneTabStopWhoseArrowsMoveTheSelection)
{
    QWidget window;
    auto* row = new QVBoxLayout(&window);
    auto* before = new StudioButton("Before");
    row->addWidget(before);
    auto* column = new ListColumn("Models");
    Sections list(column, 2);
    const auto& sections = list.rows;
    auto& chosen = list.chosen;
    row->addWidget(column, 1);
    auto* after = new StudioButton("After");
    row->addWidget(after);
    showAt(&window, {320, 420});
    activate(&window);
    before->setFocus(Qt::OtherFocusReason);

    // Nothing chosen: the first section is the stop, ringed as a whole; Down picks its first row.
    ASSERT_EQ(tab(), sections[0]);
    EXPECT_TRUE(FocusRing::shown(sections[0]));
    const QImage unmarked = [&] {
        after->setFocus(Qt::TabFocusReason);
        return window.grab().toImage();
    }();
    ASSERT_EQ(tab(true), sections[0]);
    const QRect whole(sections[0]->mapTo(&window, QPoint(0, 0)), sections[0]->size());
    EXPECT_GE(newPixels(unmarked, window.grab().toImage(), whole, StudioPalette::accent.on(&window)),
              whole.width() + whole.height());
    QTest::keyClick(sections[0], Qt::Key_Down);
    EXPECT_EQ(chosen, (std::pair{0, 0}));

    QTest::keyClick(sections[0], Qt::Key_Down);
    EXPECT_EQ(chosen, (std::pair{0, 1}));
    QTest::keyClick(sections[0], Qt::Key_Down);
    EXPECT_EQ(chosen, (std::pair{1, 0})) << "on into the next section";
    EXPECT_EQ(QApplication::focusWidget(), sections[1]) << "the focus goes with the selection";
    EXPECT_TRUE(FocusRing::shown(sections[1]));
    QTest::keyClick(sections[1], Qt::Key_Down);
    QTest::keyClick(sections[1], Qt::Key_Down);
    EXPECT_EQ(chosen, (std::pair{1, 1})) << "the list's end keeps the selection";
    QTest::keyClick(sections[1], Qt::Key_Up);
    QTest::keyClick(sections[1], Qt::Key_Up);
    EXPECT_EQ(chosen, (std::pair{0, 1}));
    EXPECT_EQ(QApplication::focusWidget(), sections[0]);

    // One stop for the whole list, both ways.
    EXPECT_EQ(tab(), after);
    EXPECT_EQ(tab(true), sections[0]);
    EXPECT_EQ(tab(true), before);
    shot(&window, "sections");
}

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

// As the desktop does: what the pointer focused (a field, a list's row) shows no ring, even after keys had moved
// the focus before; keys that move the focus or a list's selection show it again.
TEST_F(FocusTest, TheRingMarksOnlyWhereKeysMovedTheFocus)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(14, 14, 14, 14);
    auto* button = new StudioButton("Open Sound Settings");
    column->addWidget(button);
    auto* line = new QLineEdit;
    column->addWidget(new StudioInputBackground(line));
    int chosen = 0;
    FunctionRowSource source({[] { return 3; },
                              [&chosen](int i) {
                                  return ListRowData{QStringLiteral("Row %1").arg(i), {}, "META", false, i == chosen};
                              },
                              [&](int i) {
                                  chosen = i;
                                  source.notifyChanged(0, 3);
                              },
                              {}});
    auto* rows = new ListRows(&source);
    column->addWidget(rows);
    showAt(&window, {300, 260});
    activate(&window);
    ASSERT_EQ(QApplication::focusWidget(), button);
    EXPECT_FALSE(FocusRing::shown(button));
    click(line);
    ASSERT_TRUE(line->hasFocus());
    EXPECT_FALSE(FocusRing::shown(line)) << "a click on a field";
    EXPECT_EQ(tab(true), button);
    EXPECT_TRUE(FocusRing::shown(button));
    EXPECT_EQ(tab(), line);
    EXPECT_TRUE(FocusRing::shown(line)) << "Tab reached the field";
    click(rows, rows->rowRect(1).center());
    ASSERT_TRUE(rows->hasFocus());
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(FocusRing::shown(rows)) << "a click on a row";
    const QImage clicked = window.grab().toImage();
    const QColor accent = StudioPalette::accent.on(&window);
    QTest::keyClick(rows, Qt::Key_Down);
    EXPECT_EQ(chosen, 2);
    EXPECT_TRUE(FocusRing::shown(rows)) << "the keys moved the selection";
    const QRect row(rows->mapTo(&window, rows->rowRect(2).topLeft()), rows->rowRect(2).size());
    EXPECT_GE(newPixels(clicked, window.grab().toImage(), row, accent), row.width());
    click(line);
    EXPECT_FALSE(FocusRing::shown(line)) << "a click again";
}

TEST_F(FocusTest, ReturnAndKeypadEnterPressTheFocusedButtonOnce)
{
    int runs = 0;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* plainButton = new StudioButton("Download 200 KB", [&] { ++runs; });
    auto* prominent = new StudioButton("Save", [&] { ++runs; });
    prominent->setProminent(true);
    auto* add = new AddButton("New Style", [&] { ++runs; });
    auto* greyed = new StudioButton("Exporting…", [&] { ++runs; });
    // A switch toggles as Space toggles it.
    auto* toggle = new StudioSwitch;
    QObject::connect(toggle, &QAbstractButton::toggled, [&] { ++runs; });
    for (QWidget* w : std::initializer_list<QWidget*>{plainButton, prominent, add, greyed, toggle})
        column->addWidget(w, 0, Qt::AlignLeft);
    showAt(&window, {300, 200});
    activate(&window);
    struct Press {
        const char* name;
        QWidget* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        int runs;
    };
    const Press presses[] = {
        {"Return", plainButton, Qt::Key_Return, Qt::NoModifier, false, 1},
        {"keypad Enter", plainButton, Qt::Key_Enter, Qt::KeypadModifier, false, 1},
        {"a held Return", plainButton, Qt::Key_Return, Qt::NoModifier, true, 1},
        {"Ctrl+Return", plainButton, Qt::Key_Return, Qt::ControlModifier, false, 0},
        {"Return on a prominent button", prominent, Qt::Key_Return, Qt::NoModifier, false, 1},
        {"Return on the add button", add, Qt::Key_Return, Qt::NoModifier, false, 1},
        {"Space on a switch", toggle, Qt::Key_Space, Qt::NoModifier, false, 1},
        {"Return on a switch", toggle, Qt::Key_Return, Qt::NoModifier, false, 1},
        {"keypad Enter on a switch", toggle, Qt::Key_Enter, Qt::KeypadModifier, false, 1},
        {"a held Return on a switch", toggle, Qt::Key_Return, Qt::NoModifier, true, 1},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        press.button->setFocus(Qt::TabFocusReason);
        runs = 0;
        QTest::keyPress(press.button, press.key, press.modifiers);
        if (press.autoRepeat) {
            QKeyEvent repeat(QEvent::KeyPress, press.key, press.modifiers, QString(), true);
            QApplication::sendEvent(press.button, &repeat);
        }
        QTest::keyRelease(press.button, press.key, press.modifiers);
        EXPECT_EQ(runs, press.runs);
    }
    EXPECT_FALSE(toggle->isChecked()) << "on and off twice each";
    greyed->setDisabled(true);
    runs = 0;
    QKeyEvent onGreyed(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(greyed, &onGreyed);
    EXPECT_EQ(runs, 0) << "a greyed button runs nothing";
}

// A button that waits for something stays a Tab stop, says it is unavailable and why, and runs nothing until it is
// available, when it says so and presses as any other.
TEST_F(FocusTest, AnUnavailableButtonIsATabStopThatRunsNothingUntilItIsAvailable)
{
    int runs = 0;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new StudioButton("Skip for now");
    auto* waiting = new StudioButton("Continue", [&] { ++runs; });
    waiting->setProminent(true);
    waiting->setUnavailable(true);
    waiting->setAccessibleDescription("Continue unlocks when the download has finished.");
    column->addWidget(first);
    column->addWidget(waiting);
    showAt(&window, {300, 120});
    activate(&window);
    const auto reader = [&] { return QAccessible::queryAccessibleInterface(waiting); };

    ASSERT_EQ(tab(), waiting);
    EXPECT_EQ(reader()->role(), QAccessible::Button);
    EXPECT_EQ(reader()->text(QAccessible::Name), "Continue");
    EXPECT_EQ(reader()->text(QAccessible::Description), "Continue unlocks when the download has finished.");
    EXPECT_TRUE(reader()->state().disabled);
    EXPECT_TRUE(reader()->state().focused);
    EXPECT_FALSE(FocusRing::filled(waiting)) << "its face is greyed, not the accent";
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
        QTest::keyClick(waiting, key);
    QTest::mouseClick(waiting, Qt::LeftButton);
    if (QAccessibleActionInterface* actions = reader()->actionInterface())
        actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(runs, 0);

    waiting->setUnavailable(false);
    EXPECT_FALSE(reader()->state().disabled);
    EXPECT_TRUE(FocusRing::filled(waiting));
    QTest::keyClick(waiting, Qt::Key_Return);
    EXPECT_EQ(runs, 1);
}

// A list of two sections (as Models has): Page Up and Down move the selection a view's height, on through the
// sections, Home and End to the list's first and last row; the focus goes with it and the view follows.
TEST_F(FocusTest, PagingKeysMoveTheSelectionThroughTheSectionsAndTheViewFollows)
{
    constexpr int kRows = 25;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* column = new ListColumn("Models");
    Sections list(column, kRows, std::pair{0, 0});
    const auto& sections = list.rows;
    const auto chosenNow = [&] { return *list.chosen; };
    layout->addWidget(column, 1);
    showAt(&window, {320, 360});
    activate(&window);
    sections[0]->setFocus(Qt::TabFocusReason);
    QScrollArea* area = column->scrollArea();
    const int page = area->viewport()->height() / sections[0]->rowRect(0).height();
    ASSERT_GT(page, 2);
    ASSERT_LT(page, kRows);
    const auto holder = [&] { return sections[chosenNow().first]; };
    const auto inView = [&] {
        const QRect row = holder()->rowRect(chosenNow().second);
        const QPoint top = holder()->mapTo(area->widget(), row.topLeft());
        const int value = area->verticalScrollBar()->value();
        return top.y() >= value && top.y() + row.height() <= value + area->viewport()->height();
    };
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), holder()) << "the focus goes with the selection";
        EXPECT_TRUE(inView()) << "row " << chosenNow().second << " of section " << chosenNow().first;
    };

    press(Qt::Key_PageDown);
    EXPECT_EQ(chosenNow().first, 0);
    EXPECT_GE(chosenNow().second, page - 1);
    EXPECT_LE(chosenNow().second, page + 1);
    press(Qt::Key_End);
    EXPECT_EQ(chosenNow(), (std::pair{1, kRows - 1}));
    EXPECT_TRUE(FocusRing::shown(sections[1]));
    press(Qt::Key_PageUp);
    EXPECT_EQ(chosenNow().first, 1);
    EXPECT_LE(chosenNow().second, kRows - page);
    press(Qt::Key_Home);
    EXPECT_EQ(chosenNow(), (std::pair{0, 0}));
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    press(Qt::Key_PageUp);
    EXPECT_EQ(chosenNow(), (std::pair{0, 0})) << "the top keeps the selection";
    // Page by page through both sections to the end.
    std::pair<int, int> before = chosenNow();
    for (int i = 0; i < 2 * kRows && chosenNow() != std::pair{1, kRows - 1}; ++i) {
        press(Qt::Key_PageDown);
        EXPECT_GT(chosenNow(), before);
        before = chosenNow();
    }
    EXPECT_EQ(chosenNow(), (std::pair{1, kRows - 1}));
    shot(&window, "paged-to-the-end");
}

// The focused control grows, or the view round it shrinks: it stays in sight with what it says (a key-bind row and
// the refusal under it); one the user scrolled away from is left where the user put the view.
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

// A pane whose content holds no control (a long text and its figures) is read by keys: Tab goes on from the
// toolbar to the content, ringed, which the arrows, the paging keys, Space, Home and End scroll down to its figures
// and back; Shift+Tab goes back to the toolbar. Content that fits is no stop.
TEST_F(FocusTest, KeysReadAPaneWithoutControlsToItsEnd)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* pane = new DetailPane;
    column->addWidget(pane);
    // Made as a screen makes its pane: the toolbar's buttons after the pane itself.
    pane->addToolbarStretch();
    auto* copy = new StudioButton("Copy");
    pane->addToolbarItem(copy);
    auto* text = new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::system13, StudioPalette::ink2, 4);
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("Line %1 of a long take").arg(i);
    text->setText(lines.join('\n'));
    pane->addContent(text);
    auto* stats = new PaneStats({{"WORDS", "200"}, {"LENGTH", "1:12"}});
    pane->addContent(stats);
    showAt(&window, {420, 320});
    activate(&window);
    QScrollArea* area = pane->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), bar->pageStep());
    const QRect view(area->viewport()->mapTo(&window, QPoint()), area->viewport()->size());
    const auto inView = [&](QWidget* w) { return view.contains(QRect(w->mapTo(&window, QPoint()), w->size())); };

    copy->setFocus(Qt::TabFocusReason);
    const QImage unmarked = window.grab().toImage();
    ASSERT_EQ(tab(), area) << "Tab goes on from the toolbar into the content";
    EXPECT_TRUE(FocusRing::shown(area));
    EXPECT_GE(newPixels(unmarked, window.grab().toImage(), view, StudioPalette::accent.on(&window)),
              view.width() + view.height())
        << "the ring round the content";
    shot(&window, "pane-read-by-keys");

    const int page = bar->pageStep();
    const int step = bar->singleStep();
    const int end = bar->maximum();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int lands;
    };
    const Key keys[] = {
        {Qt::Key_PageDown, Qt::NoModifier, page},
        {Qt::Key_Down, Qt::NoModifier, page + step},
        {Qt::Key_Up, Qt::NoModifier, page},
        {Qt::Key_PageUp, Qt::NoModifier, 0},
        {Qt::Key_Space, Qt::NoModifier, page},
        {Qt::Key_Space, Qt::ShiftModifier, 0},
        {Qt::Key_End, Qt::NoModifier, end},
        {Qt::Key_Home, Qt::NoModifier, 0},
        {Qt::Key_End, Qt::ControlModifier, end},
        {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(QKeySequence(key.key | key.modifiers).toString().toStdString());
        QTest::keyClick(area, key.key, key.modifiers);
        EXPECT_EQ(bar->value(), key.lands);
        EXPECT_EQ(QApplication::focusWidget(), area);
    }
    QTest::keyClick(area, Qt::Key_End);
    EXPECT_TRUE(inView(stats)) << "the figures at the end";
    EXPECT_EQ(tab(true), copy);

    window.resize(420, 1400);
    settle();
    ASSERT_EQ(bar->maximum(), 0);
    EXPECT_NE(tab(), area) << "nothing to scroll";
}

} // namespace
} // namespace parlane
