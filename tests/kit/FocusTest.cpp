// The ring and the keys: which control shows the focus ring and when, Tab stops in lists, paging, Return and Space.
#include "FocusTestFixture.h"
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
#include "kit/PaneStats.h"
#include "kit/PlainTextArea.h"
#include "kit/SegmentedPicker.h"
#include "kit/StudioButton.h"
#include "kit/StudioInputBackground.h"
#include "kit/StudioMenuButton.h"
#include "kit/StudioPalette.h"
#include "kit/StudioSwitch.h"
#include "support/kit/ListSections.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace parlane {
namespace {

using namespace parlane::testing;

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
