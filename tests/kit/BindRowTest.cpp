/*
 * Tests a settings row for one key binding: its label, optional detail, key cap, optional clear
 * mark and optional refusal sentence, checking painted colours, layout, clicks, keys and
 * accessibility. The fixture stacks rows in a light window, and each row's rebind and clear
 * callbacks bump the fixture's counters, so a test asserts which action a click or key reached.
 * Each test adds its rows, calls show() to lay them out before reading pixels or geometry, then
 * drives hovers, clicks, key events or setters. Row state carries over between steps and between
 * table cases, so each step's expectations depend on what came before it.
 */
#include "kit/BindRow.h"
#include "kit/KitText.h"
#include "kit/StudioPalette.h"
#include "widgets/AccessibleTree.h"
#include "widgets/AccessibleWalk.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace parlane {
namespace {

using namespace parlane::testing;

// The pane's surface under the rows, in the window's appearance.
class Surface : public QWidget {
protected:
    // Paints the whole window in surface4, so a row's unfilled area reads differently from the
    // surface7 hover fill the tests look for.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), StudioPalette::surface4.on(this)); }
};

// Rows in a light window 560 wide, counting their actions.
class BindRowTest : public WidgetTest {
protected:
    BindRowTest()
    {
        // Forcing light appearance makes the painted colours match the lightHexOf values the tests
        // compare against.
        StudioAppearance::force(&window, Appearance::light);
        // Zero margins and spacing make the rows touch, so geometry compared across rows reflects
        // only each row's own layout.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.layout()->setSpacing(0);
    }

    // Each row's callbacks bump the shared counters. With clearable false, an empty std::function
    // is passed, and such a row has no clear mark at all (clearButton() returns nullptr).
    BindRow* add(BindRow::Content content, bool clearable = true)
    {
        auto* row = new BindRow(
            std::move(content), [this] { ++rebinds; },
            clearable ? std::function<void()>([this] { ++clears; }) : std::function<void()>());
        window.layout()->addWidget(row);
        return row;
    }
    void show()
    {
        // The expanding spacer takes the leftover height of the 400-high window below the rows.
        window.layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        showAt(&window, {560, 400});
    }
    // Samples a pixel near the button's top-left corner and uppercases its hex name so it compares
    // with lightHexOf's result.
    QString background(BindRow* row) { return pixelAt(row->button(), {3, 3}).name().toUpper(); }
    // The cap's stroke: a pixel on its left edge, half way down.
    QString stroke(BindRow* row) { return pixelAt(row->cap(), {0, row->cap()->height() / 2}).name().toUpper(); }

    Surface window;
    int rebinds = 0;
    int clears = 0;
};

TEST_F(BindRowTest, LooksAtRestHoveredAndRecording)
{
    // Content fields here are label, detail, cap text, a flag and refusal sentence.
    auto* row = add({"Pause", std::nullopt, QString::fromUtf8("Ctrl+Alt+P"), false, std::nullopt});
    auto* other = add({"Cancel", std::nullopt, "Esc", false, std::nullopt});
    show();
    // At rest the button's corner shows no surface7 fill.
    EXPECT_NE(background(row), lightHexOf(StudioPalette::surface7)) << "no fill at rest";
    EXPECT_EQ(stroke(row), lightHexOf(StudioPalette::line3));
    EXPECT_EQ(tooltipOf(row->button()), "Click to rebind");
    EXPECT_EQ(row->cap()->text(), QString::fromUtf8("Ctrl+Alt+P"));

    hover(row->button());
    EXPECT_EQ(background(row), lightHexOf(StudioPalette::surface7));
    EXPECT_EQ(stroke(row), lightHexOf(StudioPalette::accent));
    EXPECT_TRUE(row->cap()->isHighlighted());
    // The ink colour is checked through BindCap's look lookup, not by a sampled pixel.
    EXPECT_EQ(BindCap::lookFor(false, true).ink, StudioPalette::ink1);
    // Hovering the row lights the row, not its mark.
    EXPECT_FALSE(row->clearButton()->isHovering()) << "the mark lights only under the pointer itself";
    hover(row->clearButton());
    EXPECT_TRUE(row->clearButton()->isHovering());
    unhover(row->clearButton());
    unhover(row->button());
    // Leaving the row drops the hover fill again.
    EXPECT_NE(background(row), lightHexOf(StudioPalette::surface7));

    // A recording row keeps its hover look and shows the prompt even while the pointer rests on
    // another row.
    row->setCapturing(true);
    hover(other->button());
    EXPECT_EQ(background(row), lightHexOf(StudioPalette::surface7))
        << "recording keeps the fill with the pointer elsewhere";
    EXPECT_EQ(row->cap()->text(), QString::fromUtf8("Press keys…"));
    EXPECT_EQ(stroke(row), lightHexOf(StudioPalette::accent));
    EXPECT_EQ(BindCap::lookFor(true, false).ink, StudioPalette::accentText);
    EXPECT_EQ(tooltipOf(row->button()), "Press the keys you want, or Esc to cancel");
    shot(&window, "recording-and-hover");
}

TEST_F(BindRowTest, ClearButtonKeepsItsPlaceAndIsAbsentWithoutAnAction)
{
    auto* bound = add({"Start dictation", "Record with the current style", "Ctrl+Alt+Space", false, {}});
    auto* cleared = add({"Transcript only", "Skip polishing", "", false, {}});
    // Same content as the bound row, but with no clear action.
    auto* bare = add({"Start dictation", "Record with the current style", "Ctrl+Alt+Space", false, {}}, false);
    show();
    // An empty cap still takes the minimum width.
    EXPECT_EQ(cleared->cap()->width(), BindCap::kMinimumWidth) << "an empty cap is 44 wide";
    EXPECT_EQ(cleared->cap()->text(), "");
    EXPECT_FALSE(cleared->clearButton()->isEnabled());
    // A row with nothing to clear has a disabled mark that still holds its layout slot, which is
    // why its cap lines up with the bound row's.
    EXPECT_TRUE(cleared->clearButton()->isVisibleTo(&window)) << "invisible, not gone: it keeps its place";
    EXPECT_EQ(cleared->cap()->geometry().right(), bound->cap()->geometry().right())
        << "the cap stands where it would with the mark shown";
    // A click on the disabled mark falls through to the row, so it rebinds rather than clears.
    click(cleared->clearButton());
    EXPECT_EQ(clears, 0);
    EXPECT_EQ(rebinds, 1) << "where the mark would be is plain row";
    // The counter is reset so the next checks count from zero.
    rebinds = 0;

    click(bound->clearButton());
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(rebinds, 0) << "a click on the mark clears only";
    EXPECT_EQ(tooltipOf(bound->clearButton()), "Clear this shortcut");
    EXPECT_EQ(bound->clearButton()->accessibleName(), "Clear shortcut");

    EXPECT_EQ(bare->clearButton(), nullptr);
    // Without a mark, the cap ends 13 pixels inside the button's right edge. right() is width
    // minus one, so a 560-wide button would put it at 546.
    EXPECT_EQ(bare->cap()->geometry().right(), bare->button()->width() - 1 - 13) << "no room kept for a mark";
    EXPECT_GT(bare->cap()->geometry().right(), bound->cap()->geometry().right());
    shot(&window, "clear-buttons");
}

TEST_F(BindRowTest, TextsRefusalAndClicks)
{
    const QString longDetail = "Run the last recording through a different style, and then again through another "
                               "one, and keep going until the words are right for where they are going";
    auto* row = add({"<b>Re-polish</b> last", longDetail, QString::fromUtf8("Ctrl+Alt+Super+R"), false,
                     QString::fromUtf8("Ctrl+Alt+Space already belongs to Start dictation.")});
    auto* below = add({"Finish and polish", std::nullopt, QString::fromUtf8("Enter"), false, std::nullopt});
    show();
    // The label is found by its raw text, tags included.
    EXPECT_NE(findByText(&window, "<b>Re-polish</b> last"), nullptr) << "markup shows literally";
    auto* detail = row->findChild<KitText*>("bindDetail");
    ASSERT_NE(detail, nullptr);
    // The bound allows two pixels of slack below two full lines of text.
    EXPECT_GT(detail->height(), 2 * QFontMetrics(detail->font()).height() - 2) << "a long detail wraps";
    // A row without a detail creates no detail child.
    EXPECT_EQ(below->findChild<KitText*>("bindDetail"), nullptr);

    EXPECT_TRUE(row->refusalLine()->isVisible());
    EXPECT_EQ(row->refusalText()->color(), StudioPalette::danger);
    // The next row starts no higher than the bottom of the refusal line, mapped into window
    // coordinates.
    EXPECT_GE(below->y(), row->refusalLine()->mapTo(&window, QPoint(0, row->refusalLine()->height())).y())
        << "the sentence moves the rows below down";
    click(row->refusalText());
    EXPECT_EQ(rebinds, 0) << "the refusal line is not part of the button";
    // A click near the top of the button, half way across, rebinds.
    click(row->button(), QPoint(row->button()->width() / 2, 4));
    EXPECT_EQ(rebinds, 1) << "a click anywhere on the row rebinds";

    shot(&window, "refusal-and-wrap");
    // Clearing the refusal hides its line once settled.
    row->setRefusal(std::nullopt);
    settle();
    EXPECT_FALSE(row->refusalLine()->isVisible());
}

TEST_F(BindRowTest, ASentenceThatAsksForAClickIsPartOfTheButton)
{
    const QString held = QString::fromUtf8("Ctrl+Alt+Space is unavailable — the desktop or another app already holds "
                                           "it, so it never reaches Parlane. Click to choose another.");
    // With the two trailing flags set, this held sentence is part of the button, as the test's
    // name says.
    auto* row = add({"Start dictation", "Record with the current style", "Ctrl+Alt+Space", false, held, true, true});
    show();
    const auto lineFill = [&] { return pixelAt(row->refusalLine(), {3, 3}).name().toUpper(); };
    EXPECT_NE(lineFill(), lightHexOf(StudioPalette::surface7)) << "no fill at rest";
    // Hovering only the sentence lights the row, its own fill and the cap together.
    hover(row->refusalLine());
    EXPECT_TRUE(row->isHovering());
    EXPECT_EQ(background(row), lightHexOf(StudioPalette::surface7)) << "the row lights as one";
    EXPECT_EQ(lineFill(), lightHexOf(StudioPalette::surface7));
    EXPECT_TRUE(row->cap()->isHighlighted());
    EXPECT_EQ(tooltipOf(row->refusalLine()), "Click to rebind");
    shot(&window, "held-sentence-hovered");
    unhover(row->refusalLine());
    click(row->refusalText());
    EXPECT_EQ(rebinds, 1);

    // After setRefusal with a plain conflict sentence, the line no longer rebinds, takes no hover
    // and has no tooltip.
    row->setRefusal(QString::fromUtf8("Ctrl+Alt+J already belongs to Pause."));
    settle();
    click(row->refusalText());
    EXPECT_EQ(rebinds, 1) << "a sentence that asks for nothing stays outside the button";
    hover(row->refusalLine());
    EXPECT_FALSE(row->isHovering());
    EXPECT_EQ(tooltipOf(row->refusalLine()), "");
}

TEST_F(BindRowTest, SpaceOrReturnPressesTheFocusedRowAndItsClearMarkOncePerPress)
{
    BindRow* row = add({"Start dictation", {}, "Ctrl+Alt+Space", false, std::nullopt});
    show();
    // TabFocus lets Tab reach the row and its mark while a mouse click leaves focus where it was.
    EXPECT_EQ(row->button()->focusPolicy(), Qt::TabFocus) << "a Tab stop a click does not take";
    EXPECT_EQ(row->clearButton()->focusPolicy(), Qt::TabFocus);

    const auto send = [](QWidget* to, QEvent::Type type, Qt::Key k, bool repeat = false) {
        // The event text is a space for Space and a carriage return otherwise, as a real key would
        // carry.
        QKeyEvent event(type, k, Qt::NoModifier, k == Qt::Key_Space ? " " : "\r", repeat);
        QApplication::sendEvent(to, &event);
    };
    QWidget* button = row->button();
    // A held key repeats its press; the row acts once, as the key comes up.
    send(button, QEvent::KeyPress, Qt::Key_Space);
    send(button, QEvent::KeyPress, Qt::Key_Space, true);
    EXPECT_EQ(rebinds, 0) << "nothing on the press";
    // This pair of releases, repeated then final, produces exactly one rebind.
    send(button, QEvent::KeyRelease, Qt::Key_Space, true);
    send(button, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(rebinds, 1);
    // A release whose press went elsewhere (the key that ended a recording) does nothing.
    send(button, QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(rebinds, 1);
    send(button, QEvent::KeyPress, Qt::Key_Return);
    send(button, QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(rebinds, 2);

    // The mark answers Space the same way and clears without rebinding.
    send(row->clearButton(), QEvent::KeyPress, Qt::Key_Space);
    send(row->clearButton(), QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(rebinds, 2);
}

TEST_F(BindRowTest, TheRowIsAButtonNamedByItsBindAndChordAndTheMarkClearsIt)
{
    auto* row = add(
        {"Start dictation", QString("Works from any app"), QString::fromUtf8("Ctrl+Alt+Space"), false, std::nullopt});
    auto* bare = add({"Pause", std::nullopt, QString(), false, std::nullopt}, false);
    show();
    const AccessibleNode button = accessibleOf(row->button());
    EXPECT_EQ(button.role, QAccessible::Button);
    EXPECT_TRUE(button.iface->state().focusable);
    const AccessibleNode mark = accessibleOf(row->clearButton());
    EXPECT_EQ(mark.role, QAccessible::Button);
    EXPECT_EQ(mark.name, "Clear shortcut");
    EXPECT_EQ(mark.description, "Start dictation") << "the bind it clears";
    // An empty cap names the row "no shortcut", and with no detail the description is only the
    // hint.
    EXPECT_EQ(accessibleOf(bare->button()).name, "Pause, no shortcut");
    EXPECT_EQ(accessibleOf(bare->button()).description, "Click to rebind.");

    struct Case {
        const char* state;
        QString cap;
        bool capturing;
        std::optional<QString> refusal;
        QString name;
        QString description;
    };
    // The name is the label, a comma, then the cap, the prompt while recording, or "no shortcut".
    // The description joins the detail, any refusal and the hint, each ending in a full stop. For
    // example, "refused" gives "Works from any app. Another program holds Ctrl+Alt+Space. Click to
    // rebind."
    const std::vector<Case> cases = {
        {"bound", "Ctrl+Alt+Space", false, std::nullopt, "Start dictation, Ctrl+Alt+Space",
         "Works from any app. Click to rebind."},
        {"recording", "Ctrl+Alt+Space", true, std::nullopt, QString::fromUtf8("Start dictation, Press keys…"),
         "Works from any app. Press the keys you want, or Esc to cancel."},
        {"refused", "Ctrl+Alt+Space", false, QString("Another program holds Ctrl+Alt+Space."),
         "Start dictation, Ctrl+Alt+Space",
         "Works from any app. Another program holds Ctrl+Alt+Space. Click to rebind."},
        {"cleared", "", false, std::nullopt, "Start dictation, no shortcut", "Works from any app. Click to rebind."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // All three setters run in every case because the row keeps the previous case's state.
        row->setCap(c.cap);
        row->setCapturing(c.capturing);
        row->setRefusal(c.refusal);
        EXPECT_EQ(accessibleOf(row->button()).name, c.name);
        EXPECT_EQ(accessibleOf(row->button()).description, c.description);
    }

    // Assistive technology presses as a click does; a mark without a chord to clear does nothing.
    EXPECT_EQ(accessibleOf(row->clearButton()).iface->state().disabled, true);
    accessibleOf(row->clearButton()).iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clears, 0);
    // Giving the row a chord again enables the mark, so the same press now clears.
    row->setCap("Ctrl+Alt+Space");
    accessibleOf(row->clearButton()).iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clears, 1);
    const auto actions = accessibleOf(row->button()).iface->actionInterface();
    // The press action must be listed before it is invoked.
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rebinds, 1);
    EXPECT_EQ(clears, 1);
    // On failure, the whole accessible tree is printed to show which control lacks a name.
    EXPECT_TRUE(unnamedControls(&window).empty()) << accessibleTreeText(&window).toStdString();
}

// A screen reader does not say a focused button's new name: starting a recording announces the prompt, stopping it
// what the row is named now, with its refusal; setting what is already so, or a row out of sight, says nothing.
TEST_F(BindRowTest, StartingAndStoppingARecordingIsAnnounced)
{
    auto* row = add({"Start dictation", QString("Works from any app"), "Ctrl+Alt+Space", false, std::nullopt});
    show();
    AccessibleEventLog log;
    struct Case {
        const char* what;
        std::function<void()> change;
        QStringList announced;
    };
    // The cases run in order on one row. Setting capturing to what it already is announces
    // nothing, and a step that both starts and stops a recording expects a single entry holding
    // the prompt and the new name, separated by a newline.
    const std::vector<Case> cases = {
        {"starts", [&] { row->setCapturing(true); }, {"Press the keys you want, or Esc to cancel"}},
        {"starts again", [&] { row->setCapturing(true); }, {}},
        {"cancelled", [&] { row->setCapturing(false); }, {"Start dictation, Ctrl+Alt+Space"}},
        {"stops again", [&] { row->setCapturing(false); }, {}},
        {"takes a chord",
         [&] {
             row->setCapturing(true);
             row->setCap("Ctrl+Alt+K");
             row->setCapturing(false);
         },
         {"Press the keys you want, or Esc to cancel\nStart dictation, Ctrl+Alt+K"}},
        {"made anew with a refusal",
         [&] {
             row->setRefusal(QString::fromUtf8("Ctrl+Alt+Space already belongs to Cancel."));
             // sayName announces the current name with the refusal on the following line.
             row->sayName();
         },
         {QString::fromUtf8("Start dictation, Ctrl+Alt+K\nCtrl+Alt+Space already belongs to Cancel.")}},
        {"out of sight",
         [&] {
             // The refusal is cleared first, so that the hidden row's silence is tested on its
             // own.
             row->setRefusal(std::nullopt);
             row->hide();
             row->setCapturing(true);
             row->setCapturing(false);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied per case, and settle runs before reading it, so each case sees only
        // its own announcements.
        log.clear();
        c.change();
        settle();
        EXPECT_EQ(log.announced(), c.announced) << log.announced().join(" | ").toStdString();
    }
}

} // namespace
} // namespace parlane
