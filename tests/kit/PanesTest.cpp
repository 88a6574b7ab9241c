/*
 * Tests for the list column, list rows, row titles, pane texts, column layout and PaneHost, each
 * built in a window of fixed size and checked by pixels, geometry, shown text or callback counts.
 * TestRows backs a FunctionRowSource with a plain vector, so a test edits rows directly and then
 * calls the source's notify methods to tell the list. PaintedRows watches a ListRows from outside
 * and counts the rows each paint event covers. The PanesTest fixture owns one window with the
 * light appearance forced, so pixel checks compare against light palette values.
 */
#include "kit/AddButton.h"
#include "kit/DetailPane.h"
#include "kit/FunctionRowSource.h"
#include "kit/ListColumn.h"
#include "kit/ListRow.h"
#include "kit/ListRowPainter.h"
#include "kit/ListRowTitle.h"
#include "kit/ListRows.h"
#include "kit/ListSearchField.h"
#include "kit/MetaText.h"
#include "kit/PaneCrumb.h"
#include "kit/PaneEmptyState.h"
#include "kit/PaneHost.h"
#include "kit/PaneStats.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/SectionLabel.h"
#include "kit/StudioBadge.h"
#include "kit/StudioButton.h"
#include "kit/StudioColumns.h"
#include "kit/StudioStat.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

// Rows kept in a vector, selection by title.
struct TestRows {
    // The row data the source reads; tests edit it in place and then notify the source.
    std::vector<ListRowData> rows;
    // Each activated index in order, so a test can compare the whole sequence, e.g. {1} after one
    // click on the second row.
    std::vector<int> activated;
    // Incremented each time the "Copy" menu action is triggered.
    int menuRuns = 0;
    // The four callbacks give the row count, the row at an index, what activation does, and how
    // the context menu fills. They capture this, so a copied or moved TestRows would still read
    // the original's vectors.
    FunctionRowSource source{{
        [this] { return static_cast<int>(rows.size()); },
        [this](int i) { return rows[i]; },
        [this](int i) { activated.push_back(i); },
        [this](int, QMenu* menu) { menu->addAction("Copy", [this] { ++menuRuns; }); },
    }};

    // Builds count rows titled "Row i" with meta "META i"; TestRows(3) gives Row 0 to Row 2, and
    // the default gives none.
    explicit TestRows(int count = 0)
    {
        for (int i = 0; i < count; ++i)
            rows.push_back({QStringLiteral("Row %1").arg(i), {}, QStringLiteral("META %1").arg(i)});
    }
};

// The rows a list's paint events cover (the rows it paints), counted from outside.
class PaintedRows : public QObject {
public:
    // Counting starts at construction; the filter only observes, so the list must outlive it.
    explicit PaintedRows(ListRows* rows) : rows_(rows) { rows->installEventFilter(this); }
    int count() const { return count_; }
    void reset() { count_ = 0; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Every other event passes through untouched.
        if (event->type() != QEvent::Paint)
            return false;
        // QRect bottoms are inclusive, so a row spanning y 0 to 27 and a paint area starting at 28
        // do not overlap and the row is not counted. A row covered by two paint events counts
        // twice.
        const QRect area = static_cast<QPaintEvent*>(event)->rect();
        for (int i = 0; i < rows_->rowCount(); ++i) {
            const QRect row = rows_->rowRect(i);
            count_ += row.top() <= area.bottom() && row.bottom() >= area.top();
        }
        // Returning false lets ListRows paint as usual.
        return false;
    }

private:
    ListRows* rows_;
    int count_ = 0;
};

class PanesTest : public WidgetTest {
protected:
    // Forced once here, so each test's pixel checks compare against lightHexOf values.
    PanesTest() { StudioAppearance::force(&window, Appearance::light); }
    QWidget window;
};

TEST_F(PanesTest, ListColumnAccessoryIsTheAddButtonOrTheCount)
{
    struct Case {
        std::optional<QString> count;
        std::optional<QString> label;
        bool action;
        bool addButton;
        QString countText;
    };
    // The add button shows only with both a label and an action; otherwise the count shows if
    // given. E.g. the third case has an action but no label, so the count "3 ITEMS" shows and no
    // button does.
    const Case cases[] = {
        {"3 ITEMS", "New style", true, true, {}},          {"3 ITEMS", "New style", false, false, "3 ITEMS"},
        {"3 ITEMS", std::nullopt, true, false, "3 ITEMS"}, {std::nullopt, "New style", false, false, {}},
        {std::nullopt, std::nullopt, false, false, {}},
    };
    for (const Case& c : cases) {
        ListColumn column("Styles");
        int adds = 0;
        // With no action an empty std::function is passed, which is what keeps the add button off.
        column.setAccessory(c.count, c.label, c.action ? std::function<void()>([&] { ++adds; }) : nullptr);
        showAt(&column, {296, 400});
        EXPECT_EQ(column.addButton() != nullptr, c.addButton);
        // countText() may be null; an empty QString is expected then.
        EXPECT_EQ(column.countText() ? column.countText()->text() : QString(), c.countText);
        const QStringList texts = visibleTexts(&column);
        EXPECT_EQ(texts.contains("3 ITEMS"), !c.countText.isEmpty());
        // A shown add button has the label as its tooltip, measures 22 by 22, and one click runs
        // the action once.
        if (c.addButton) {
            EXPECT_EQ(column.addButton()->toolTip(), *c.label);
            EXPECT_EQ(column.addButton()->size(), QSize(22, 22));
            click(column.addButton());
            EXPECT_EQ(adds, 1);
        }
    }
}

TEST_F(PanesTest, AddButtonTurnsAccentUnderThePointer)
{
    AddButton button("New style", [] {});
    StudioAppearance::force(&button, Appearance::light);
    showAt(&button, {22, 22});
    // One pixel is sampled before, during and after hover, so the fill must also go back to its
    // resting colour when the pointer leaves.
    EXPECT_EQ(pixelAt(&button, {3, 11}).name().toUpper(), lightHexOf(StudioPalette::surface11));
    hover(&button);
    EXPECT_EQ(pixelAt(&button, {3, 11}).name().toUpper(), lightHexOf(StudioPalette::accent));
    unhover(&button);
    EXPECT_EQ(pixelAt(&button, {3, 11}).name().toUpper(), lightHexOf(StudioPalette::surface11));
}

TEST_F(PanesTest, RowsFillForSelectionAndHover)
{
    TestRows data(3);
    data.rows[1].isSelected = true;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* rows = new ListRows(&data.source);
    layout->addWidget(rows);
    layout->addStretch();
    showAt(&window, {296, 300});
    // Samples 3 pixels in from a row's top right corner, away from the title and meta text at the
    // left.
    const auto fillAt = [&](int row) {
        const QRect r = rows->rowRect(row);
        return pixelAt(rows, {r.right() - 3, r.top() + 3}).name().toUpper();
    };
    EXPECT_EQ(fillAt(1), lightHexOf(StudioPalette::accentFillSoft));
    QTest::mouseMove(rows, rows->rowRect(1).center());
    EXPECT_EQ(rows->hoveredRow(), 1);
    EXPECT_EQ(fillAt(1), lightHexOf(StudioPalette::accentFillSoft)); // selection wins over hover
    QTest::mouseMove(rows, rows->rowRect(2).center());
    EXPECT_EQ(fillAt(2), lightHexOf(StudioPalette::surface7));
    // Sent directly, the Leave event clears the hovered row to -1, and row 2 then shows neither
    // the hover nor the selection fill.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rows, &leave);
    EXPECT_EQ(rows->hoveredRow(), -1);
    EXPECT_NE(fillAt(2), lightHexOf(StudioPalette::surface7));
    EXPECT_NE(fillAt(2), lightHexOf(StudioPalette::accentFillSoft));
    // The bottom hairline.
    const QRect r0 = rows->rowRect(0);
    // The hairline is on each row's last pixel line, checked at x 20.
    EXPECT_EQ(pixelAt(rows, {20, r0.bottom()}).name().toUpper(), lightHexOf(StudioPalette::surface10));
}

TEST_F(PanesTest, RowsRunTheirActionFromAnywhereAndTheirMenuOnce)
{
    TestRows data(3);
    auto* layout = new QVBoxLayout(&window);
    auto* rows = new ListRows(&data.source);
    layout->addWidget(rows);
    layout->addStretch();
    showAt(&window, {296, 300});
    const QRect second = rows->rowRect(1);
    // A click near the right end, where nothing is drawn, still activates row 1.
    click(rows, QPoint(second.right() - 2, second.center().y())); // the empty right end
    EXPECT_EQ(data.activated, std::vector<int>{1});

    // The menu event is sent straight to the list; its menu is then found as a child QMenu with
    // exactly one action.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rows->rowRect(2).center(),
                                rows->mapToGlobal(rows->rowRect(2).center()));
    QApplication::sendEvent(rows, &menuEvent);
    auto* menu = rows->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().first()->trigger();
    menu->close();
    // After the menu closes and events settle, menuRuns is 1: the action ran once and no second
    // menu ran it.
    settle();
    EXPECT_EQ(data.menuRuns, 1);

    // The single-row widget behaves the same.
    int runs = 0;
    int menus = 0;
    ListRow row({"Unsaved", {}, "NOT SAVED YET"}, [&] { ++runs; });
    row.setContextMenu([&](QMenu* m) { m->addAction("Discard", [&] { ++menus; }); });
    showAt(&row, {296, row.sizeHint().height()});
    click(&row, QPoint(290, row.height() / 2));
    EXPECT_EQ(runs, 1);
    QContextMenuEvent rowMenu(QContextMenuEvent::Mouse, {5, 5}, row.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&row, &rowMenu);
    row.findChild<QMenu*>()->actions().first()->trigger();
    EXPECT_EQ(menus, 1);
}

TEST_F(PanesTest, MetaStartsAtTheInsetWithoutADot)
{
    ListRowData row{"Title", {}, "META"};
    // Without the dot the meta starts at 14; with it, 14 + 5 + 7 = 26.
    EXPECT_EQ(ListRowPainter::metaX(row), 14);
    row.showsDot = true;
    EXPECT_EQ(ListRowPainter::metaX(row), 14 + 5 + 7);
    // Painted: nothing of the meta line left of x 14 when there is no dot, the accent dot at 14 when there is.
    TestRows data;
    data.rows = {{"Title", {}, "META", false}, {"Title", {}, "META", true}};
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* rows = new ListRows(&data.source);
    layout->addWidget(rows);
    layout->addStretch();
    showAt(&window, {296, 200});
    const QImage image = rows->grab().toImage();
    // Scans the band 16 to 6 pixels above the row's bottom, column by column from the left,
    // against the colour at x 2; it returns the leftmost differing column, or -1 if the band is
    // all background.
    const auto firstInk = [&](int rowIndex) {
        const QRect r = rows->rowRect(rowIndex);
        const QColor background = image.pixelColor(2, r.bottom() - 12);
        for (int x = 0; x < r.width(); ++x)
            for (int y = r.bottom() - 16; y < r.bottom() - 6; ++y)
                if (image.pixelColor(x, y) != background)
                    return x;
        return -1;
    };
    // The plain row's meta ink starts at 14 to 16, and the dotted row's ink, its dot, at 14 to 15.
    EXPECT_GE(firstInk(0), 14);
    EXPECT_LE(firstInk(0), 16);
    EXPECT_GE(firstInk(1), 14);
    EXPECT_LE(firstInk(1), 15);
}

TEST_F(PanesTest, RowTitleBadgesFollowTheTitleInOrder)
{
    ListRowTitle bare("Magic", false, {}, 1);
    EXPECT_TRUE(bare.badges().isEmpty());
    EXPECT_EQ(visibleTexts(&bare), QStringList{"Magic"});
    ListRowTitle badged("Magic", true, {"A", "B"}, 1);
    showAt(&badged, {296, 30});
    ASSERT_EQ(badged.badges().size(), 2);
    EXPECT_EQ(badged.badges()[0]->text(), "A");
    EXPECT_EQ(badged.badges()[1]->text(), "B");
    // Title, then badge A, then badge B, each starting right of the one before.
    EXPECT_LT(badged.text()->geometry().right(), badged.badges()[0]->x());
    EXPECT_LT(badged.badges()[0]->geometry().right(), badged.badges()[1]->x());
    EXPECT_EQ(badged.text()->fontToken(), StudioFont::semibold12_5);
    EXPECT_EQ(badged.text()->color(), StudioPalette::ink1);
}

TEST_F(PanesTest, PaneTextsFollowTheirRules)
{
    // Parts are uppercased and joined with " · "; no parts gives an empty string.
    EXPECT_EQ(PaneCrumb::joined({"bundled"}), "BUNDLED");
    EXPECT_EQ(PaneCrumb::joined({"used 2 times", "last used x"}), "USED 2 TIMES · LAST USED X");
    EXPECT_EQ(PaneCrumb::joined({}), "");
    PaneCrumb empty({});
    PaneCrumb full({"bundled"});
    showAt(&empty, {400, 60});
    showAt(&full, {400, 60});
    // The crumb keeps its height when empty: the line's own height plus 18, so a pane does not
    // jump when its crumb empties.
    EXPECT_EQ(empty.sizeHint().height(), full.sizeHint().height());
    EXPECT_EQ(empty.sizeHint().height(), empty.line()->sizeHint().height() + 18);
    EXPECT_GT(empty.line()->sizeHint().height(), 8);

    SectionLabel section("mixed Case");
    EXPECT_EQ(section.label()->text(), "MIXED CASE");

    PaneStats none({});
    showAt(&none, {400, 80});
    // The hairline sits at y 22, one pixel high, even with no figures.
    EXPECT_EQ(none.hairline()->y(), 22);
    EXPECT_EQ(none.hairline()->height(), 1);
    PaneStats two({{"WORDS", "12"}, {"TAKES", "3"}});
    showAt(&two, {400, 80});
    ASSERT_EQ(two.figures().size(), 2);
    // Figures start below the hairline at 22 + 1 + 18 = 41. The gap subtracts 1 because
    // geometry().right() is inclusive.
    EXPECT_EQ(two.figures()[0]->y(), 22 + 1 + 18);
    EXPECT_EQ(two.figures()[1]->x() - two.figures()[0]->geometry().right() - 1, 26);

    TestRows data;
    // Markup in a title is shown as literal text, not rendered.
    data.rows = {{"<b>x</b>", {}, "META"}};
    auto* layout = new QVBoxLayout(&window);
    auto* rows = new ListRows(&data.source);
    layout->addWidget(rows);
    layout->addStretch();
    showAt(&window, {296, 200});
    EXPECT_EQ(rows->shownTexts(), QStringList{"<b>x</b>"});
    EXPECT_TRUE(visibleTexts(&window).contains("<b>x</b>"));
}

TEST_F(PanesTest, ColumnsKeepTheListAt296AndThePaneTakesTheRest)
{
    auto* list = new ListColumn("Styles");
    auto* pane = new DetailPane;
    pane->addToolbarItem(new PaneToolbarTitle("Magic"));
    pane->addToolbarStretch();
    pane->addToolbarItem(new StudioButton("Save"));
    StudioColumns columns(list, pane);
    StudioAppearance::force(&columns, Appearance::light);
    // At both widths the list stays 296 wide, the one-pixel divider is at x 296, and the pane
    // starts at 297 and takes the rest, e.g. 920 - 297 = 623.
    for (int width : {920, 1600}) {
        showAt(&columns, {width, 620});
        EXPECT_EQ(list->width(), 296);
        EXPECT_EQ(list->mapTo(&columns, QPoint(0, 0)).x(), 0);
        EXPECT_EQ(pane->mapTo(&columns, QPoint(0, 0)).x(), 297);
        EXPECT_EQ(pane->width(), width - 297);
        EXPECT_EQ(pixelAt(&columns, {296, 300}).name().toUpper(), lightHexOf(StudioPalette::line1));
        EXPECT_EQ(pane->toolbar()->height(), 46);
    }
    shot(&columns, "columns");

    auto* empty =
        new PaneEmptyState("paragraphsign", "No style selected",
                           "Pick a style on the left to see how it shapes what you dictate, or make a new one.");
    auto* emptyPane = new DetailPane;
    emptyPane->addToolbarItem(new PaneToolbarTitle("Styles"));
    emptyPane->addToolbarStretch();
    emptyPane->addContent(empty);
    columns.setPane(emptyPane);
    showAt(&columns, {920, 620});
    // The message wraps at 320 or less and runs to more than one and a half lines, so it is at
    // least two lines.
    EXPECT_LE(empty->message()->width(), 320);
    EXPECT_GT(empty->message()->height(), empty->message()->fontMetrics().height() * 3 / 2);
    shot(&columns, "empty-state");
}

TEST_F(PanesTest, LongListsPaintOnlyWhatIsSeen)
{
    // Ten thousand rows are drawn without a ListRow widget per row, and fewer than 20 rows are
    // painted when first shown.
    TestRows data(10000);
    data.rows[5].isSelected = true;
    auto* column = new ListColumn("History");
    column->addContent(new ListSearchField("Search", "Search"));
    auto* rows = new ListRows(&data.source);
    PaintedRows painted(rows);
    column->addContent(rows);
    auto* pane = new DetailPane;
    pane->addToolbarItem(new PaneToolbarTitle("Row 5"));
    pane->addContent(new PaneCrumb({"today", "0:42"}));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioColumns(column, pane));
    showAt(&window, {920, 600});
    EXPECT_TRUE(window.findChildren<ListRow*>().isEmpty());
    EXPECT_LT(painted.count(), 20);
    EXPECT_EQ(rows->shownTexts().first(), "Row 0");

    // Scrolling to the end shows the last row, so the list's height covers every row.
    QScrollBar* bar = column->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    EXPECT_EQ(rows->shownTexts().last(), "Row 9999");

    column->scrollToRow(rows, 5000);
    settle();
    EXPECT_TRUE(rows->shownTexts().contains("Row 5000"));
    // The full repaint runs before the reset, so the count covers only what the change notice
    // repaints: exactly the one changed row.
    window.repaint();
    painted.reset();
    data.rows[5000].meta = "CHANGED";
    data.source.notifyChanged(5000, 1);
    settle();
    EXPECT_EQ(painted.count(), 1);

    // A row inserted at the top: the selection stays on the same row data, now one further down.
    column->scrollToRow(rows, 0);
    settle();
    // The data change comes first and the notice second, as every edit here does. The selection
    // flag moves with its row data from index 5 to index 6.
    data.rows.insert(data.rows.begin(), ListRowData{"New", {}, "META"});
    data.source.notifyInserted(0, 1);
    settle();
    EXPECT_EQ(rows->rowCount(), 10001);
    const QRect selected = rows->rowRect(6);
    EXPECT_EQ(pixelAt(rows, {selected.right() - 3, selected.top() + 3}).name().toUpper(),
              lightHexOf(StudioPalette::accentFillSoft));
    const QRect before = rows->rowRect(5);
    EXPECT_NE(pixelAt(rows, {before.right() - 3, before.top() + 3}).name().toUpper(),
              lightHexOf(StudioPalette::accentFillSoft));
    shot(&window, "long-list");
}

// Every list is a stop of the Tab chain while it has rows; a screen's key handler hears the keys first.
TEST_F(PanesTest, RowsAreATabStopWhoseKeyHandlerHearsTheKeysFirst)
{
    TestRows data(3);
    auto* layout = new QVBoxLayout(&window);
    auto* rows = new ListRows(&data.source);
    layout->addWidget(rows);
    TestRows none(0);
    auto* empty = new ListRows(&none.source);
    layout->addWidget(empty);
    showAt(&window, {296, 200});
    // Only a list with rows is a Tab stop; installing a key handler keeps that policy.
    EXPECT_EQ(rows->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(empty->focusPolicy(), Qt::NoFocus) << "nothing to mark";
    std::vector<int> keys;
    // Returning true claims the key; all four keys reach the handler in order.
    rows->setKeyHandler([&](QKeyEvent* e) {
        keys.push_back(e->key());
        return true;
    });
    EXPECT_EQ(rows->focusPolicy(), Qt::StrongFocus);
    for (auto key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Delete, Qt::Key_Backspace})
        QTest::keyClick(rows, key);
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Delete, Qt::Key_Backspace}));
}

TEST_F(PanesTest, PaneHostRebuildsOnlyForANewIdentity)
{
    PaneHost host;
    QLineEdit* field = nullptr;
    int patches = 0;
    int builds = 0;
    // The builder runs only when the id is new; the patch after it runs on every render and calls
    // setText only when the text differs.
    const auto render = [&](const QString& id, const QString& name) {
        auto* content = host.show<QWidget>(id, std::function<QWidget*()>([&] {
                                               ++builds;
                                               auto* w = new QWidget;
                                               auto* l = new QVBoxLayout(w);
                                               auto* edit = new QLineEdit;
                                               edit->setObjectName("name");
                                               l->addWidget(edit);
                                               return w;
                                           }));
        field = content->findChild<QLineEdit*>("name");
        if (field->text() != name)
            field->setText(name);
        ++patches;
    };
    render("magic", "Magic");
    showAt(&host, {400, 100});
    field->setFocus();
    type(field, "!");
    ASSERT_EQ(field->text(), "Magic!");
    QLineEdit* first = field;
    // After "!" is typed into "Magic" the cursor is at 6, the end of "Magic!"; it is then moved to
    // 2.
    const int cursor = first->cursorPosition();
    first->setCursorPosition(2);
    // Ten renders with the same id and text keep the same field, its focus and its cursor at 2,
    // since setText is never called.
    for (int i = 0; i < 10; ++i)
        render("magic", "Magic!");
    EXPECT_EQ(field, first);
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(first->cursorPosition(), 2);
    EXPECT_EQ(cursor, 6);
    // A new id runs the builder again, so the field is a new one holding "Email".
    render("email", "Email");
    EXPECT_NE(field, first);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(field->text(), "Email");
}

} // namespace
} // namespace parlane
