/*
 * Widget tests that drive StylesScreen over a store context and check what its list, toolbar and
 * editor pane show and what they store. Each test seeds preferences, custom Styles or dictation
 * takes into context(), then calls show() to build the screen. The helpers find, read and click
 * rows by title through the row list's source. Results are checked in two places: the toolbar
 * returned by bar(), and the store, through StyleRoster::fetchCustomStyles and hasChanges().
 * Questions the screen asks are read and answered with messageBoxText and answerMessageBox.
 */
#include "catalog/ModelRegistry.h"
#include "model/CustomStyle.h"
#include "model/DictationSession.h"
#include "model/StyleRoster.h"
#include "model/UserPreferences.h"
#include "kit/FocusRing.h"
#include "kit/KitText.h"
#include "kit/ListRows.h"
#include "kit/PaneHost.h"
#include "kit/PaneToolbarTitle.h"
#include "kit/StudioBadge.h"
#include "kit/StudioButton.h"
#include "kit/StudioNote.h"
#include "kit/ListColumn.h"
#include "kit/AddButton.h"
#include "studio/screens/EnginePicker.h"
#include "studio/screens/PaneNameField.h"
#include "studio/screens/StyleEditorPane.h"
#include "studio/screens/StylesScreen.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"
#include "support/kit/RowTitles.h"
#include "support/kit/PaneBuilds.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace parlane {
namespace {

using namespace parlane::testing;

// The fixture owns the screen that show() builds; every row helper reads screen, so it needs
// show() to have run first.
class StylesScreenTest : public WidgetTest {
protected:
    // A preferences row as a fresh install has it (nothing stored about Styles).
    std::shared_ptr<UserPreferences> addPreferences()
    {
        // Saved at once, so the screen built later reads stored preferences and tests that check
        // hasChanges() start from a clean context.
        auto prefs = std::make_shared<UserPreferences>();
        context().insert(prefs);
        context().save();
        return prefs;
    }

    // styleID is a Style's id ("message", "email"), not its title; the screen counts these saved
    // takes as the Style's uses.
    std::shared_ptr<DictationSession> addTake(const char* styleID)
    {
        auto take = std::make_shared<DictationSession>(platform::Uuid::random(), std::chrono::system_clock::now(), 3.0,
                                                       std::nullopt, "raw", "polished", "polished", "stt", std::nullopt,
                                                       "en-US", std::vector<std::string>{}, false);
        // Only the Style id varies between takes; the constructor's other values are fixed for
        // every take made here.
        take->setStyleID(std::string(styleID));
        context().insert(take);
        // This save also stores anything inserted earlier and left unsaved, as the first test
        // relies on for its two Styles.
        context().save();
        return take;
    }

    StylesScreen& show()
    {
        // Replaces any earlier screen; it takes the fixture's registry, so engines come from
        // library() and resources().
        screen = std::make_unique<StylesScreen>(context(), registry);
        // Availability is pinned to a default-constructed value, so the pane does not depend on
        // engines found on the running machine.
        screen->model().setAvailabilitySource([] { return PolishEngineAvailability{}; });
        // A fixed 1100×700 size keeps screenshots and the name field's width check (at most 260)
        // comparable.
        showAt(screen.get(), {1100, 700});
        settle();
        return *screen;
    }

    QStringList titles() const { return rowTitles(*screen->rows()); }

    // A missing title records a failure but returns an empty row, so the test goes on and its
    // later expectations still report.
    ListRowData row(const QString& title) const
    {
        for (int i = 0; i < screen->rows()->rowCount(); ++i)
            if (screen->rows()->source()->row(i).title == title)
                return screen->rows()->source()->row(i);
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }

    void clickRow(const QString& title)
    {
        for (int i = 0; i < screen->rows()->rowCount(); ++i)
            if (screen->rows()->source()->row(i).title == title) {
                // Scrolled into view first, so rowRect(i) lies in the visible part of the list and
                // the click reaches the row.
                screen->listColumn()->scrollToRow(screen->rows(), i);
                settle();
                click(screen->rows(), screen->rows()->rowRect(i).center());
                return;
            }
        ADD_FAILURE() << "no row " << title.toStdString();
    }

    QString selectedTitle() const
    {
        for (int i = 0; i < screen->rows()->rowCount(); ++i)
            if (screen->rows()->source()->row(i).isSelected)
                return screen->rows()->source()->row(i).title;
        // An empty string when no row is selected.
        return {};
    }

    // Pointer members of the toolbar are null for controls the chosen Style lacks (name for
    // Verbatim, remove and saveAsCopy for a built-in), so tests read bar() again after each
    // action.
    const StylesScreen::Toolbar& bar() const { return screen->toolbar(); }
    // The screen over fresh preferences and one user's Style, that Style chosen.
    void showOwnStyle(const QString& name)
    {
        addPreferences();
        context().insert(CustomStyle::create(name.toStdString()));
        context().save();
        show();
        clickRow(name);
    }
    QMessageBox* shownQuestion() const
    {
        // Only a visible box counts, so a hidden one left among the screen's children is skipped.
        for (QMessageBox* box : screen->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    }

    // Declared before registry, which takes it by reference while the fixture is constructed in
    // member order.
    SystemEngines systemEngines;
    ModelRegistry registry{{library(), library() / "Application Support", resources()}, systemEngines};
    std::unique_ptr<StylesScreen> screen;
};

TEST_F(StylesScreenTest, FreshPreferencesListTheStylesWithTheirBadgesAndUsage)
{
    addPreferences();
    // Older is made two hours earlier but inserted after Newer, and still comes first in the list.
    auto older = CustomStyle::create("Older");
    older->setCreatedAt(std::chrono::system_clock::now() - std::chrono::hours(2));
    auto newer = CustomStyle::create("Newer");
    context().insert(newer);
    context().insert(older);
    // One take with Style "message" gives Message "1 use"; its save also stores the two inserted
    // Styles.
    addTake("message");
    show();
    // Shipped Styles come first, then the user's Styles, with Verbatim last.
    EXPECT_EQ(titles(), (QStringList{"Magic", "Message", "Note", "Email", "Older", "Newer", "Verbatim"}));
    EXPECT_EQ(row("Magic").badges, QStringList{"DEFAULT"});
    EXPECT_TRUE(row("Magic").mutedBadges.isEmpty());
    EXPECT_EQ(row("Verbatim").mutedBadges, QStringList{"BUILT-IN"});
    EXPECT_TRUE(row("Verbatim").badges.isEmpty());
    EXPECT_EQ(selectedTitle(), "Magic");
    // Uses and origin joined by " · ": "0 uses" is plural and "1 use" singular, with "bundled" for
    // shipped Styles and "custom" for the user's.
    EXPECT_EQ(row("Magic").meta, "0 uses · bundled");
    EXPECT_EQ(row("Older").meta, "0 uses · custom");
    EXPECT_EQ(row("Message").meta, "1 use · bundled");
    EXPECT_TRUE(row("Magic").showsDot);
    // The first accessible name, "Styles", belongs to the list itself; each row joins its title,
    // badges, uses and origin with commas.
    EXPECT_EQ(accessibleNames(*screen->rows()).mid(0, 3),
              (QStringList{"Styles", "Magic, DEFAULT, 0 uses, bundled", "Message, 1 use, bundled"}));
    EXPECT_EQ(accessibleNames(*screen->rows()).last(), "Verbatim, BUILT-IN, 0 uses, bundled");
    ASSERT_NE(bar().name, nullptr);
    EXPECT_EQ(bar().name->text(), "Magic");
    EXPECT_TRUE(bar().defaultBadge->isVisible());
    EXPECT_FALSE(bar().makeDefault->isVisible());
    EXPECT_FALSE(bar().restore->isVisible());
    EXPECT_FALSE(bar().save->isEnabled());
    // A disabled Save is drawn at 0.55 opacity and an enabled one at 1.0.
    EXPECT_DOUBLE_EQ(dimmingOf(bar().save), 0.55);
    EXPECT_EQ(tooltipOf(bar().save), "No changes to save.");
    EXPECT_EQ(tooltipOf(bar().name), "Rename this style");
    EXPECT_EQ(bar().name->field()->property("prompt").toString(), "Style name");
    EXPECT_LE(bar().name->width(), 260);
    shot(screen.get(), "magic-selected");
}

TEST_F(StylesScreenTest, VerbatimHasNothingToSaveAndDuplicatesIntoAUsersStyle)
{
    addPreferences();
    show();
    clickRow("Verbatim");
    EXPECT_EQ(selectedTitle(), "Verbatim");
    // A built-in Style shows its title as a label, not an editable name field.
    EXPECT_EQ(bar().name, nullptr);
    ASSERT_NE(bar().title, nullptr);
    EXPECT_EQ(bar().title->text(), "Verbatim");
    EXPECT_EQ(bar().remove, nullptr);
    EXPECT_EQ(bar().saveAsCopy, nullptr);
    EXPECT_FALSE(findByText(screen.get(), "Delete"));
    EXPECT_FALSE(bar().save->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(bar().save), 0.55);
    EXPECT_EQ(tooltipOf(bar().save), "Verbatim is built in — there is nothing to save.");
    shot(screen.get(), "verbatim");

    // Duplicate is offered even where Save has nothing to do, and its copy is stored at once.
    click(bar().duplicate);
    EXPECT_EQ(selectedTitle(), "Verbatim copy");
    const auto rows = StyleRoster::fetchCustomStyles(context());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name(), "Verbatim copy");
    EXPECT_EQ(rows[0]->instructions(), "");
    // The copy's allowances are stored as an empty list, not left unset.
    EXPECT_EQ(rows[0]->allowancesRaw(), std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    EXPECT_EQ(rows[0]->forkedFrom(), std::optional<std::string>("verbatim"));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(StylesScreenTest, SavingOverAShippedStyleAndRestoringIt)
{
    // PaneBuilds counts how many times the pane host builds its pane; typing must not build it
    // again.
    PaneBuilds paneBuilds;
    addPreferences();
    show();
    QLineEdit* field = bar().name->field();
    field->setFocus();
    // The caret goes after "Magic" (5), so typing "!" leaves it at 6.
    field->setCursorPosition(5);
    type(field, "!");
    // Same pane, same field, focus and cursor kept.
    EXPECT_EQ(bar().name->field(), field);
    EXPECT_EQ(paneBuilds.of(screen->paneHost()), 1);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 6);
    EXPECT_EQ(field->text(), "Magic!");
    EXPECT_TRUE(bar().save->prominent());
    EXPECT_TRUE(bar().save->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(bar().save), 1.0);
    EXPECT_EQ(tooltipOf(bar().save), "Overwrites this style. Restore puts the version that ships with the app back.");
    EXPECT_TRUE(bar().restore->isVisible());
    EXPECT_EQ(
        tooltipOf(bar().restore),
        "Puts back the description, instructions and switches this style ships with. Press Save afterwards to keep it.");
    shot(screen.get(), "edited-shipped");

    // Saving over a shipped Style stores a custom row with the shipped id "magic", forked from it;
    // the row still reads "bundled" and keeps Magic's place at the top.
    click(bar().save);
    auto rows = StyleRoster::fetchCustomStyles(context());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->id(), "magic");
    EXPECT_EQ(rows[0]->forkedFrom(), std::optional<std::string>("magic"));
    EXPECT_EQ(rows[0]->name(), "Magic!");
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(row("Magic!").meta, "0 uses · bundled");
    EXPECT_EQ(titles().first(), "Magic!");
    EXPECT_TRUE(bar().restore->isVisible());
    EXPECT_FALSE(bar().save->isEnabled());

    // Restore changes only the draft; nothing is stored until Save, after which the Style matches
    // its shipped form again and Restore hides.
    click(bar().restore);
    EXPECT_EQ(bar().name->text(), "Magic");
    click(bar().save);
    rows = StyleRoster::fetchCustomStyles(context());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name(), "Magic");
    EXPECT_EQ(rows[0]->instructions(), StyleDraft::from(Style::magic(), "").instructions);
    EXPECT_FALSE(bar().restore->isVisible());
    EXPECT_FALSE(context().hasChanges());
}

// Return in a one-line field of a Style (its name, its description) saves it, as in the Dictionary's fields; the
// focus stays in the field. A blank name saves nothing.
TEST_F(StylesScreenTest, ReturnInANameOrDescriptionSavesTheStyle)
{
    addPreferences();
    show();
    clickRow("Email");
    // One entry per one-line field: how to reach the field, and which stored value it should end
    // up in.
    struct Field {
        const char* name;
        std::function<QLineEdit*()> field;
        std::function<std::string(const CustomStyle&)> stored;
    };
    const Field fields[] = {
        {"name", [&] { return bar().name->field(); }, [](const CustomStyle& row) { return row.name(); }},
        {"description", [&] { return screen->editor()->parts().summary; },
         [](const CustomStyle& row) { return row.summary(); }},
    };
    // Both runs save over the same shipped Email, so the store holds one row each time; the name
    // becomes "Email again".
    for (const Field& each : fields) {
        SCOPED_TRACE(each.name);
        QLineEdit* field = each.field();
        ASSERT_NE(field, nullptr);
        field->setFocus(Qt::TabFocusReason);
        // end(false) moves the caret to the end without selecting, so the typed text is appended.
        field->end(false);
        type(field, " again");
        const QString typed = field->text();
        ASSERT_TRUE(bar().save->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        const auto rows = StyleRoster::fetchCustomStyles(context());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(each.stored(*rows[0]), typed.toStdString());
        EXPECT_FALSE(context().hasChanges());
        EXPECT_FALSE(bar().save->isEnabled()) << "nothing left to save";
        // The field is fetched again because the save may rebuild the pane; focus must land on
        // whichever field is shown.
        EXPECT_EQ(QApplication::focusWidget(), each.field());
    }

    // A blank name ("   ") with Return saves nothing: the stored name stays "Email again" from the
    // loop.
    QLineEdit* name = bar().name->field();
    name->selectAll();
    type(name, "   ");
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_EQ(StyleRoster::fetchCustomStyles(context()).front()->name(), "Email again");
}

TEST_F(StylesScreenTest, ABlankNameCannotBeSavedButCanBeDuplicated)
{
    addPreferences();
    show();
    clickRow("Email");
    QLineEdit* field = bar().name->field();
    field->selectAll();
    type(field, "   ");
    // A blank name disables both Save and Save as copy, while Duplicate stays enabled and still
    // makes a row.
    EXPECT_FALSE(bar().save->isEnabled());
    EXPECT_FALSE(bar().saveAsCopy->isEnabled());
    EXPECT_DOUBLE_EQ(dimmingOf(bar().save), 0.55);
    EXPECT_DOUBLE_EQ(dimmingOf(bar().saveAsCopy), 0.55);
    EXPECT_EQ(tooltipOf(bar().save), "No changes to save.");
    EXPECT_TRUE(bar().duplicate->isEnabled());
    click(bar().duplicate);
    EXPECT_EQ(StyleRoster::fetchCustomStyles(context()).size(), 1u);
}

TEST_F(StylesScreenTest, ChoosingAnotherStyleOverAnEditAsksToSaveIt)
{
    addPreferences();
    show();
    clickRow("Email");
    // Appends tail to the shown Style's name, leaving it unsaved.
    auto edit = [&](const char* tail) {
        QLineEdit* field = bar().name->field();
        field->setFocus();
        field->end(false);
        type(field, tail);
    };
    edit("!");

    // Cancel keeps the Style and its edit.
    clickRow("Note");
    // The question names the Style as typed: "Email!" followed by the sentence's own "?".
    EXPECT_EQ(messageBoxText(), "Save changes to Email!?\nYour changes will be lost if you don't save them.") << "named as typed";
    EXPECT_EQ(selectedTitle(), "Email") << "nothing moves before the answer";
    shot(shownQuestion(), "save-changes");
    ASSERT_TRUE(answerMessageBox("Cancel"));
    EXPECT_EQ(selectedTitle(), "Email");
    EXPECT_EQ(bar().name->text(), "Email!");

    // Discard drops it and goes on.
    clickRow("Note");
    // Discard drops the edit without storing anything and selects Note.
    ASSERT_TRUE(answerMessageBox("Discard"));
    EXPECT_EQ(selectedTitle(), "Note");
    EXPECT_TRUE(StyleRoster::fetchCustomStyles(context()).empty());

    // Save keeps it and goes on; a new Style asks the same, before it is made.
    edit("?");
    click(screen->listColumn()->addButton());
    EXPECT_EQ(messageBoxText(), "Save changes to Note??\nYour changes will be lost if you don't save them.");
    EXPECT_TRUE(StyleRoster::fetchCustomStyles(context()).empty()) << "nothing made before the answer";
    ASSERT_TRUE(answerMessageBox("Save"));
    EXPECT_EQ(selectedTitle(), "New style");
    EXPECT_TRUE(titles().contains("Note?"));

    // With nothing changed nothing is asked; a blank name cannot be saved, so Save is not offered.
    clickRow("Magic");
    // An empty messageBoxText means no question was shown.
    EXPECT_EQ(messageBoxText(), "");
    EXPECT_EQ(selectedTitle(), "Magic");
    // Replacing the name with a single space makes it blank, so the question shows Save disabled.
    bar().name->field()->selectAll();
    type(bar().name->field(), " ");
    clickRow("Note?");
    QMessageBox* box = shownQuestion();
    ASSERT_TRUE(box);
    const auto buttons = box->buttons();
    const auto save = std::find_if(buttons.begin(), buttons.end(), [](auto* b) { return b->text() == "Save"; });
    ASSERT_NE(save, buttons.end());
    EXPECT_FALSE((*save)->isEnabled());
    // Closing the box without a button leaves the selection where it was, as Cancel does.
    box->close();
    settle();
    EXPECT_EQ(selectedTitle(), "Magic") << "closed otherwise is Cancel";
}

// "+" makes a New style ready to be named: its name field takes the focus, the name selected, so that what is
// typed next names it; also once a question about an edit is answered first.
TEST_F(StylesScreenTest, ANewStyleTakesTheFocusInItsNameField)
{
    addPreferences();
    show();
    activate(screen.get());
    clickRow("Email");
    AddButton* add = screen->listColumn()->addButton();
    // Up to six Tabs, so the add button is reached by keyboard rather than by a click.
    for (int i = 0; i < 6 && QApplication::focusWidget() != add; ++i)
        tab(true);
    ASSERT_EQ(QApplication::focusWidget(), add);
    QTest::keyClick(add, Qt::Key_Return);
    settle();
    ASSERT_EQ(selectedTitle(), "New style");
    ASSERT_NE(bar().name, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), bar().name->field());
    EXPECT_TRUE(FocusRing::shown(bar().name->field()));
    // Typing replaces the selected "New style", so the draft's name is exactly "Drafts".
    QTest::keyClicks(QApplication::focusWidget(), "Drafts");
    EXPECT_EQ(screen->model().draft().name, "Drafts");
    shot(screen.get(), "new-style-named");

    // Over the unsaved name, by the pointer: asked first, then the newer Style's field.
    click(add);
    // Because "Drafts" was saved under its new name, "New style" is free and the newer Style takes
    // it, not "New style copy".
    ASSERT_TRUE(answerMessageBox("Save"));
    settle();
    ASSERT_EQ(selectedTitle(), "New style");
    EXPECT_EQ(screen->focusWidget(), bar().name->field()) << "the window's focus, behind the closing question";
    // The new field again has its whole name selected, ready to be typed over.
    EXPECT_EQ(bar().name->field()->selectedText(), "New style");
    EXPECT_TRUE(titles().contains("Drafts"));
}

// "+" over a shipped Style says nothing of that Style: its note (Save overwrites it) belongs to its own pane, never
// to the new Style's, which the focus in its name field says. A reader follows that focus and says the field by its
// name: nothing of the field (its text, its caret, the name selected) reaches the bus before its focus, which it would
// follow there without a word.
TEST_F(StylesScreenTest, ANewStyleSaysNothingOfTheStyleShownBefore)
{
    addPreferences();
    show();
    activate(screen.get());
    clickRow("Magic");
    AddButton* add = screen->listColumn()->addButton();
    add->setFocus(Qt::TabFocusReason);
    settle();
    // The log starts after focus is on the add button, so only events caused by the Return are
    // recorded.
    AccessibleEventLog events;
    QTest::keyClick(add, Qt::Key_Return);
    settle();
    ASSERT_EQ(selectedTitle(), "New style");
    EXPECT_EQ(events.announced().join(u'|').toStdString(), "");
    for (const AccessibleEventLog::Entry& alert : events.of(QAccessible::Alert))
        ADD_FAILURE() << "alert: " << alert.name.toStdString();
    // Magic's note that Save overwrites it must not stay shown over the new Style's pane.
    EXPECT_FALSE(screen->editor()->parts().overwriteNote->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), bar().name->field());
    // What a reader follows: the field's focus, and its text, caret and selection.
    const std::set<QAccessible::Event> followed{QAccessible::Focus,           QAccessible::TextInserted,
                                                QAccessible::TextRemoved,     QAccessible::TextUpdated,
                                                QAccessible::TextCaretMoved, QAccessible::TextSelectionChanged};
    // Each entry is the event type in hex plus the accessible name, so the first can be compared
    // with Focus on "Name".
    QStringList told;
    for (const AccessibleEventLog::Entry& e : events.entries())
        if (e.object == bar().name->field() && followed.contains(e.type))
            told << QStringLiteral("%1 %2").arg(static_cast<int>(e.type), 0, 16).arg(e.name);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.front(), QStringLiteral("%1 Name").arg(static_cast<int>(QAccessible::Focus), 0, 16))
        << told.join(" | ").toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar().name->field())->text(QAccessible::Description),
              "Rename this style");
}

TEST_F(StylesScreenTest, ALongNameEndsInAnEllipsisUntilItIsEdited)
{
    showOwnStyle("Quarterly board meeting minutes for the regional operations committee");
    PaneNameField* name = bar().name;
    ASSERT_TRUE(name);
    name->field()->clearFocus();
    settle();
    // Unfocused, a name too long for the field ends in U+2026, and the text before it is a prefix
    // of the whole name.
    EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026))) << name->shownText().toStdString();
    EXPECT_TRUE(QString("Quarterly board meeting minutes for the regional operations committee")
                    .startsWith(name->shownText().chopped(1)));
    shot(screen.get(), "long-name");
    // With focus, the full name shows, so what is edited is never the shortened text.
    name->field()->setFocus();
    settle();
    EXPECT_EQ(name->shownText(), "Quarterly board meeting minutes for the regional operations committee");
    EXPECT_EQ(name->text(), name->shownText()) << "the field holds the whole name";
}

TEST_F(StylesScreenTest, SaveAsCopyPicksAFreeName)
{
    addPreferences();
    show();
    clickRow("Email");
    click(bar().saveAsCopy);
    EXPECT_EQ(selectedTitle(), "Email copy");
    clickRow("Email");
    // With "Email copy" taken, the next free name adds a number: "Email copy 2".
    click(bar().saveAsCopy);
    EXPECT_EQ(selectedTitle(), "Email copy 2");
    const auto rows = StyleRoster::fetchCustomStyles(context());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->forkedFrom(), std::optional<std::string>("email"));
}

TEST_F(StylesScreenTest, DeletingAShippedStyleHidesItUntilRestored)
{
    auto prefs = addPreferences();
    show();
    clickRow("Message");
    // Deletion waits on the alert; Cancel leaves no pending deletion.
    click(bar().remove);
    ASSERT_TRUE(screen->deleteAlert());
    EXPECT_EQ(messageBoxText(),
              "Delete this style?\n“Message” ships with the app, so you can put it back later with "
              "Restore. Recordings polished with “Message” keep its name — they won't lose what "
              "shaped them.");
    shot(screen->deleteAlert(), "delete-alert");
    // Cancel changes nothing.
    ASSERT_TRUE(answerMessageBox("Cancel"));
    EXPECT_FALSE(screen->model().pendingDeletion());
    EXPECT_TRUE(titles().contains("Message"));

    click(bar().remove);
    // A deleted shipped Style is hidden, the footer offers to restore it, and the selection moves
    // to the first row, Magic.
    ASSERT_TRUE(answerMessageBox("Delete"));
    EXPECT_FALSE(titles().contains("Message"));
    EXPECT_TRUE(screen->restoreFooter()->isVisible());
    EXPECT_TRUE(visibleTexts(screen->restoreFooter()).contains("Restore 1 deleted style"));
    EXPECT_TRUE(visibleTexts(screen->restoreFooter())
                    .contains("Puts the styles that ship with the app back on this list. Styles you wrote yourself "
                              "aren't affected — deleting one of those is final."));
    EXPECT_EQ(selectedTitle(), "Magic");
    shot(screen.get(), "restore-footer");

    // A second deletion makes the footer's count and noun plural: "Restore 2 deleted styles".
    clickRow("Note");
    click(bar().remove);
    ASSERT_TRUE(answerMessageBox("Delete"));
    clickRow("Email");
    EXPECT_TRUE(visibleTexts(screen->restoreFooter()).contains("Restore 2 deleted styles"));
    // Restoring brings back both Styles in their shipped places, keeps Email selected, hides the
    // footer and clears the deleted list in preferences.
    click(screen->restoreFooter()->findChild<StudioButton*>("restoreDeleted"));
    EXPECT_EQ(titles(), (QStringList{"Magic", "Message", "Note", "Email", "Verbatim"}));
    EXPECT_EQ(selectedTitle(), "Email");
    EXPECT_FALSE(screen->restoreFooter()->isVisible());
    EXPECT_FALSE(prefs->deletedStyles());
}

TEST_F(StylesScreenTest, DeletingAUsersStyleOrTheDefault)
{
    auto prefs = addPreferences();
    auto own = CustomStyle::create("Mine");
    context().insert(own);
    context().save();
    // "plain" is the id of the Style titled Note, so Note is selected when the screen opens.
    prefs->setDefaultStyle(std::string("plain"));
    prefs->setCurrentStyle(std::string("plain"));
    context().save();
    show();
    EXPECT_EQ(selectedTitle(), "Note");

    clickRow("Mine");
    click(bar().remove);
    EXPECT_TRUE(messageBoxText().endsWith("This can't be undone."));
    ASSERT_TRUE(answerMessageBox("Delete"));
    EXPECT_FALSE(titles().contains("Mine"));
    EXPECT_TRUE(StyleRoster::fetchCustomStyles(context()).empty());
    EXPECT_FALSE(screen->restoreFooter()->isVisible());
    EXPECT_EQ(selectedTitle(), "Note");

    // The default and current Style: the default moves to Magic, the current one is cleared.
    click(bar().remove);
    // Deleting the Style that is both default and current moves the default to "magic" and clears
    // the current Style.
    ASSERT_TRUE(answerMessageBox("Delete"));
    EXPECT_EQ(prefs->defaultStyle(), std::optional<std::string>("magic"));
    EXPECT_FALSE(prefs->currentStyle());
    EXPECT_EQ(selectedTitle(), "Magic");

    // With Magic hidden too, the first remaining Style becomes the default.
    click(bar().remove);
    // With Magic hidden as well, the default becomes the first remaining Style, "message", and is
    // saved with the rest.
    ASSERT_TRUE(answerMessageBox("Delete"));
    EXPECT_EQ(prefs->defaultStyle(), std::optional<std::string>("message"));
    EXPECT_EQ(selectedTitle(), "Message");
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(StylesScreenTest, MakeDefaultMovesTheBadgeAndClearsTheCurrentStyle)
{
    auto prefs = addPreferences();
    prefs->setCurrentStyle(std::string("email"));
    context().save();
    show();
    clickRow("Note");
    // Make default appears only for a Style that is not yet the default; it then hides and the
    // badge shows instead.
    EXPECT_TRUE(bar().makeDefault->isVisible());
    click(bar().makeDefault);
    EXPECT_TRUE(bar().defaultBadge->isVisible());
    EXPECT_FALSE(bar().makeDefault->isVisible());
    EXPECT_EQ(row("Note").badges, QStringList{"DEFAULT"});
    EXPECT_TRUE(row("Magic").badges.isEmpty());
    EXPECT_EQ(prefs->defaultStyle(), std::optional<std::string>("plain"));
    EXPECT_FALSE(prefs->currentStyle());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(StylesScreenTest, MakeDefaultWithoutPreferencesStoresNothingAndStillSaves)
{
    show();
    clickRow("Note");
    auto pending = CustomStyle::create("Pending");
    // Without preferences no default is stored and no preferences row is made, yet the click still
    // saves this unrelated change.
    context().insert(pending); // an unsaved change made elsewhere
    click(bar().makeDefault);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(fetchPreferences(context()));
    EXPECT_EQ(row("Magic").badges, QStringList{"DEFAULT"});
}

TEST_F(StylesScreenTest, TheListFollowsTheStore)
{
    addPreferences();
    show();
    auto other = CustomStyle::create("From elsewhere");
    // The insert is not saved, yet after settle() the list shows it, and the selection stays on
    // Magic.
    context().insert(other);
    settle();
    EXPECT_TRUE(titles().contains("From elsewhere"));
    EXPECT_EQ(selectedTitle(), "Magic");

    // Adding and removing a saved take moves Email's count from 0 to 1 and back.
    auto take = addTake("email");
    settle();
    EXPECT_EQ(row("Email").meta, "1 use · bundled");
    context().remove(take);
    context().save();
    settle();
    EXPECT_EQ(row("Email").meta, "0 uses · bundled");

    // A second "+" finds "New style" taken and picks "New style copy".
    click(screen->listColumn()->addButton());
    EXPECT_EQ(selectedTitle(), "New style");
    click(screen->listColumn()->addButton());
    EXPECT_EQ(selectedTitle(), "New style copy");
    EXPECT_EQ(tooltipOf(screen->listColumn()->addButton()), "New style");
}

TEST_F(StylesScreenTest, FailedSavesAndMarkupAreHandledQuietly)
{
    // The markup is shown as literal text, both in the name field and in the list.
    showOwnStyle("<b>x</b>");
    EXPECT_EQ(bar().name->text(), "<b>x</b>");
    EXPECT_TRUE(screen->rows()->shownTexts().contains("<b>x</b>"));

    // With saves failing, "+" still lists the new Style without an alert, and its change stays
    // unsaved in the context.
    context().injectFailure(platform::StoreOperation::save);
    click(screen->listColumn()->addButton());
    EXPECT_FALSE(screen->deleteAlert());
    EXPECT_TRUE(titles().contains("New style"));
    EXPECT_TRUE(context().hasChanges());
    context().clearInjectedFailures();
}

// The wheel scrolls the Style pane and moves no focus: not to the engine menu, nor to any control it passes over;
// and it picks no engine on its way. The pane's title and the notes under its fields are in the accessible tree.
TEST_F(StylesScreenTest, TheWheelOverTheStylePaneMovesNoFocus)
{
    showOwnStyle("Mine");
    activate(screen.get());
    clickRow("Mine");
    StyleEditorPane* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    EnginePicker* engine = editor->parts().engine;
    ASSERT_NE(engine, nullptr);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_FALSE(editor->isAncestorOf(focus));
    const int picked = engine->currentIndex();
    // The engine picker plus every visible focusable control in the editor, each of which the
    // wheel passes over.
    std::vector<QWidget*> passed{engine};
    for (QWidget* widget : editor->findChildren<QWidget*>())
        if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus)
            passed.push_back(widget);
    // One notch each way, ±120 in wheel-angle units, over each control; focus must stay where it
    // was before.
    for (const int angle : {-120, 120})
        for (QWidget* widget : passed) {
            wheel(widget, std::nullopt, angle);
            EXPECT_EQ(QApplication::focusWidget(), focus) << widget->metaObject()->className();
        }
    EXPECT_EQ(engine->currentIndex(), picked);

    // The editor's title and its instructions note must both be among the texts in the accessible
    // tree.
    const QStringList said = accessibleTexts(editor);
    for (const QString& text : {editor->parts().title->text(), editor->parts().instructionsNote->text()})
        EXPECT_TRUE(said.contains(text)) << text.toStdString();
}

} // namespace
} // namespace parlane
